// The page's endless glows as cheap as they can be drawn: each one blends two looks drawn
// once (GlowCanvas.tsx; where there are no canvases, two layers whose opacity changes), a few
// times a second, on one clock (stepClock.ts). The fades follow CSS's ease-in-out, sampled at
// those instants.

/**
 * Time between two changes of the endless glows: 4 changes a second. Every change costs the
 * web view a new picture of the window, which a machine without a GPU draws on the CPU, so
 * few changes keep an idle window cheap; the glows are slow and faint enough that four
 * steps a second still read as a smooth swell.
 */
export const FRAME_MS = 250;

/** CSS's ease-in-out, cubic-bezier(0.42, 0, 0.58, 1), at x in [0, 1]. */
export function easeInOut(x: number): number {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const point = (t: number, a: number, b: number) => 3 * a * t * (1 - t) ** 2 + 3 * b * t ** 2 * (1 - t) + t ** 3;
  let low = 0;
  let high = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (low + high) / 2;
    if (point(mid, 0.42, 0.58) < x) low = mid;
    else high = mid;
  }
  return point((low + high) / 2, 0, 1);
}

/** Opacity of a glow that rises over the first half of its cycle and falls over the second. */
export const fadeInOut = (phase: number) => easeInOut(phase <= 0.5 ? phase * 2 : (1 - phase) * 2);

/** Where page time `nowMs` lies in a cycle of `cycleMs`, from 0 to 1. */
export const phaseAt = (nowMs: number, cycleMs: number) => (((nowMs % cycleMs) + cycleMs) % cycleMs) / cycleMs;

/** The page's clock, the one its glows run on. */
export const pageClock = () => performance.now();
