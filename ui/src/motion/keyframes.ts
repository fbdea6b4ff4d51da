// The page's endless animations as cheap as they can be drawn: each one only fades a layer
// whose look is drawn once (a glow around the logo, a glow around the play button), and it
// changes that layer's opacity a few times a second instead of on every frame. The fades
// follow CSS's ease-in-out, sampled at those instants.

/** Shortest time between two changes of an endless animation: at most 12.5 changes a second. */
export const FRAME_MS = 80;

/** CSS's ease-in-out, cubic-bezier(0.42, 0, 0.58, 1), at x in [0, 1]. */
export function easeInOut(x: number): number {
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

/** Opacity of a layer that fades in over the first half of a cycle and out over the second. */
export const fadeInOut = (phase: number) => easeInOut(phase <= 0.5 ? phase * 2 : (1 - phase) * 2);

/**
 * Keyframes that hold `opacity(phase)` for one step of `FRAME_MS` at a time over a cycle of
 * `cycleMs`. Played with the timing function "step-end", the value changes only at the steps.
 */
export function steppedKeyframes(name: string, cycleMs: number, opacity: (phase: number) => number): string {
  // An even number of steps, so that the half of the cycle (the height of a glow) is one of them.
  const steps = Math.max(2, 2 * Math.floor(cycleMs / FRAME_MS / 2));
  const frames: string[] = [];
  for (let step = 0; step <= steps; step++) {
    const phase = step / steps;
    const at = +(phase * 100).toFixed(3);
    frames.push(`${at}% { opacity: ${+opacity(phase).toFixed(3)}; }`);
  }
  return `@keyframes ${name} {\n  ${frames.join("\n  ")}\n}`;
}

/** The `animation` value of a layer that plays `name` over `cycleMs`, endlessly. */
export const endless = (name: string, cycleMs: number) => `${name} ${cycleMs / 1000}s step-end infinite`;
