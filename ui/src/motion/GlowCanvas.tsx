import { useContext, useEffect, useRef } from "react";
import { phaseAt } from "./keyframes";
import { StepClockContext } from "./stepClock";
import { paintGlow, type GlowPictures } from "./glowPictures";

export interface GlowCanvasProps {
  testId: string;
  /** How far the glow reaches past the glowing box on each side, in CSS pixels. */
  room: number;
  cycleMs: number;
  /** How much of the peak look shows at a phase of the cycle, 0 to 1. */
  amount: (phase: number) => number;
  /**
   * Draws both looks at `scale` device pixels per CSS pixel, for a box the size of the
   * holder (`holder`, in CSS pixels) unless the glow knows its own box; null when they
   * cannot be drawn.
   */
  drawLooks: (holder: { width: number; height: number }, scale: number) => Promise<GlowPictures | null>;
  /**
   * Set when the glow lies only around the box, never over it, and the box's corners are
   * rounded by this radius: then four canvases frame the box and leave it out (but for the
   * rows of its rounded corners), so that a step does not make the web view draw anew what
   * lies over the box.
   */
  aroundRadius?: number;
}

/** A part of the glow's picture, in CSS pixels from its top left corner. */
interface Piece {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The whole picture, or the four pieces that frame the box (top, bottom, left, right); the top
 * and bottom pieces take in the rows of the box's rounded corners, where the glow shows too.
 */
export function glowPieces(box: { width: number; height: number }, room: number, aroundRadius?: number): Piece[] {
  const width = box.width + 2 * room;
  const height = box.height + 2 * room;
  if (aroundRadius === undefined) return [{ x: 0, y: 0, width, height }];
  const edge = room + aroundRadius;
  const side = box.height - 2 * aroundRadius;
  return [
    { x: 0, y: 0, width, height: edge },
    { x: 0, y: height - edge, width, height: edge },
    { x: 0, y: edge, width: room, height: side },
    { x: room + box.width, y: edge, width: room, height: side },
  ];
}

/**
 * An endless glow around a box, lying at the top left of its holder's box: both looks are
 * drawn once, and each step of the page's clock only blends them anew onto canvases, which
 * the web view then shows as plain pictures. Without a clock the glow rests.
 */
export function GlowCanvas({ testId, room, cycleMs, amount, drawLooks, aroundRadius }: GlowCanvasProps) {
  const holder = useRef<HTMLSpanElement>(null);
  const clock = useContext(StepClockContext);

  useEffect(() => {
    const frame = holder.current;
    const box = frame?.parentElement?.getBoundingClientRect();
    if (!frame || !box) return;
    let active = true;
    let stopListening = () => {};
    const canvases: HTMLCanvasElement[] = [];
    const scale = window.devicePixelRatio || 1;
    const device = (length: number) => Math.round(length * scale);
    drawLooks({ width: box.width, height: box.height }, scale).then(
      (pictures) => {
        if (!active || !pictures) return;
        const whole = document.createElement("canvas");
        whole.width = device(pictures.width + 2 * room);
        whole.height = device(pictures.height + 2 * room);
        const shown = glowPieces(pictures, room, aroundRadius).map((piece) => {
          const canvas = document.createElement("canvas");
          canvas.width = device(piece.width);
          canvas.height = device(piece.height);
          Object.assign(canvas.style, {
            position: "absolute",
            left: `${piece.x}px`,
            top: `${piece.y}px`,
            width: `${piece.width}px`,
            height: `${piece.height}px`,
          });
          frame.append(canvas);
          canvases.push(canvas);
          return { canvas, piece };
        });
        let drawn = -1;
        const show = (nowMs: number) => {
          const next = +amount(phaseAt(nowMs, cycleMs)).toFixed(3);
          if (next === drawn) return; // the same picture: nothing to draw again
          drawn = next;
          paintGlow(whole, pictures.looks, next);
          for (const { canvas, piece } of shown) {
            const context = canvas.getContext("2d");
            if (!context) continue;
            const [x, y, width, height] = [piece.x, piece.y, piece.width, piece.height].map(device);
            context.clearRect(0, 0, width, height);
            context.drawImage(whole, x, y, width, height, 0, 0, width, height);
          }
        };
        if (clock) stopListening = clock.listen(show);
        else show(0);
      },
      () => {}, // no glow rather than a broken one
    );
    return () => {
      active = false;
      stopListening();
      for (const canvas of canvases) canvas.remove();
    };
  }, [clock, room, cycleMs, amount, drawLooks, aroundRadius]);

  return (
    <span
      ref={holder}
      data-testid={testId}
      aria-hidden="true"
      style={{ position: "absolute", left: -room, top: -room, width: 0, height: 0, pointerEvents: "none" }}
    />
  );
}
