// The two looks of a glow (at rest and at its height) drawn once into pictures, so that a step
// of the glow only blends two finished pictures: no blur is worked out again per step.
import type { Shadow } from "../theme";

/** A glow's two looks, at rest and at its peak, each as large as the canvas that shows them. */
export interface GlowLooks {
  rest: CanvasImageSource;
  peak: CanvasImageSource;
}

/** A glow's looks around a box of `width` × `height` CSS pixels. */
export interface GlowPictures {
  looks: GlowLooks;
  width: number;
  height: number;
}

/** A blank picture of `width` × `height` device pixels. */
const makeCanvas = (width: number, height: number) => {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas;
};

/** Whether the page can draw glows into pictures (not so in a DOM without canvases). */
export const canDrawGlows = () => typeof CanvasRenderingContext2D !== "undefined";

/**
 * How far past its shape a shadow reaches. A blur's Gaussian has a standard deviation of
 * `sigma`; two and a half of them out, what is left of these faint glows is below one step
 * of a screen's colour.
 */
const reach = (shadow: Shadow, sigma: number) => Math.ceil(2.5 * sigma) + Math.max(Math.abs(shadow.x), Math.abs(shadow.y));

/** The room a box glow needs on each side of its box: `box-shadow` blurs with half its blur length. */
export const boxGlowReach = (shadows: readonly Shadow[]) => Math.max(...shadows.map((s) => reach(s, s.blur / 2)));

/** The room drop shadows need on each side of the picture: `drop-shadow` blurs with its whole blur length. */
export const dropGlowReach = (shadows: readonly Shadow[]) =>
  shadows.reduce((total, shadow) => total + reach(shadow, shadow.blur), 0);

/** Where a shadow's shape is drawn off the picture, so that only its shadow falls inside. */
const AWAY = 10_000;

function roundedBox(context: CanvasRenderingContext2D, x: number, y: number, width: number, height: number, radius: number) {
  context.beginPath();
  context.roundRect(x, y, width, height, radius);
}

/**
 * The outer shadow of a rounded box as `box-shadow` draws it: only outside the box.
 * `scale` is device pixels per CSS pixel; the picture's box lies `room` CSS pixels in from
 * each edge.
 */
export function drawBoxGlow(
  box: { width: number; height: number; radius: number },
  room: number,
  shadow: Shadow,
  scale: number,
): HTMLCanvasElement {
  const canvas = makeCanvas(Math.round((box.width + 2 * room) * scale), Math.round((box.height + 2 * room) * scale));
  const context = canvas.getContext("2d");
  if (!context) return canvas;
  context.scale(scale, scale);
  // Shadow lengths are in device pixels, unlike the shapes: canvas blur is twice the
  // standard deviation, as in box-shadow.
  context.shadowColor = shadow.colour;
  context.shadowBlur = shadow.blur * scale;
  context.shadowOffsetX = (shadow.x + AWAY) * scale;
  context.shadowOffsetY = shadow.y * scale;
  context.fillStyle = "#000";
  roundedBox(context, room - AWAY, room, box.width, box.height, box.radius);
  context.fill();
  context.shadowColor = "transparent";
  context.globalCompositeOperation = "destination-out";
  roundedBox(context, room, room, box.width, box.height, box.radius);
  context.fill();
  return canvas;
}

/**
 * A picture with drop shadows applied one after the other, as the `filter` of that name draws
 * it: each shadow falls beneath everything drawn before it.
 */
export function drawDropGlow(
  image: CanvasImageSource,
  size: { width: number; height: number },
  room: number,
  shadows: readonly Shadow[],
  scale: number,
): HTMLCanvasElement {
  const width = Math.round((size.width + 2 * room) * scale);
  const height = Math.round((size.height + 2 * room) * scale);
  let drawn = makeCanvas(width, height);
  drawn.getContext("2d")?.drawImage(image, room * scale, room * scale, size.width * scale, size.height * scale);
  for (const shadow of shadows) {
    const next = makeCanvas(width, height);
    const context = next.getContext("2d");
    if (!context) return drawn;
    // drop-shadow's blur length is the standard deviation itself; a canvas blur is twice it.
    context.shadowColor = shadow.colour;
    context.shadowBlur = 2 * shadow.blur * scale;
    context.shadowOffsetX = shadow.x * scale;
    context.shadowOffsetY = shadow.y * scale;
    context.drawImage(drawn, 0, 0);
    drawn = next;
  }
  return drawn;
}

/** Shows the glow at `amount` (0 rest .. 1 peak) on `canvas`: the two looks cross-faded. */
export function paintGlow(canvas: HTMLCanvasElement, looks: GlowLooks, amount: number) {
  const context = canvas.getContext("2d");
  if (!context) return;
  context.clearRect(0, 0, canvas.width, canvas.height);
  context.globalAlpha = 1 - amount;
  context.drawImage(looks.rest, 0, 0);
  context.globalAlpha = amount;
  context.drawImage(looks.peak, 0, 0);
  context.globalAlpha = 1;
}
