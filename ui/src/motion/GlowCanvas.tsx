import { useContext, useEffect, useRef } from "react";
import { phaseAt } from "./keyframes";
import { StepClockContext } from "./stepClock";
import { paintGlow, type GlowPictures } from "./glowPictures";

export interface GlowCanvasProps {
  testId: string;
  /** How far the canvas reaches past the glowing box on each side, in CSS pixels. */
  room: number;
  cycleMs: number;
  /** How much of the peak look shows at a phase of the cycle, 0 to 1. */
  amount: (phase: number) => number;
  /**
   * Draws both looks at `scale` device pixels per CSS pixel, for a box the size of the
   * canvas's holder (`holder`, in CSS pixels) unless the glow knows its own box; null when
   * they cannot be drawn.
   */
  drawLooks: (holder: { width: number; height: number }, scale: number) => Promise<GlowPictures | null>;
}

/**
 * An endless glow around a box on one canvas, lying at the top left of its holder's box:
 * both looks are drawn once, and each step of the page's clock only blends them anew on the
 * canvas, which the web view then shows as a plain picture. Without a clock the glow rests.
 */
export function GlowCanvas({ testId, room, cycleMs, amount, drawLooks }: GlowCanvasProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const clock = useContext(StepClockContext);

  useEffect(() => {
    const target = canvas.current;
    const holder = target?.parentElement;
    if (!target || !holder) return;
    let active = true;
    let stop = () => {};
    const scale = window.devicePixelRatio || 1;
    const box = holder.getBoundingClientRect();
    drawLooks({ width: box.width, height: box.height }, scale).then(
      (pictures) => {
        if (!active || !pictures) return;
        const width = pictures.width + 2 * room;
        const height = pictures.height + 2 * room;
        target.width = Math.round(width * scale);
        target.height = Math.round(height * scale);
        target.style.width = `${width}px`;
        target.style.height = `${height}px`;
        let shown = -1;
        const show = (nowMs: number) => {
          const next = +amount(phaseAt(nowMs, cycleMs)).toFixed(3);
          if (next === shown) return; // the same picture: nothing to draw again
          shown = next;
          paintGlow(target, pictures.looks, next);
        };
        if (clock) stop = clock.listen(show);
        else show(0);
      },
      () => {}, // no glow rather than a broken one
    );
    return () => {
      active = false;
      stop();
    };
  }, [clock, room, cycleMs, amount, drawLooks]);

  return (
    <canvas
      ref={canvas}
      data-testid={testId}
      aria-hidden="true"
      width={0}
      height={0}
      style={{ position: "absolute", left: -room, top: -room, pointerEvents: "none" }}
    />
  );
}
