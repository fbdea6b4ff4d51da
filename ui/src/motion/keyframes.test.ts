import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { easeInOut, fadeInOut, FRAME_MS, phaseAt } from "./keyframes";
import { createStepClock } from "./stepClock";
import { LOGO_GLOW_MS, PLAY_PULSE_MS } from "../theme";

describe("glow curves", () => {
  it("follow CSS's ease-in-out, rising to the height at half the cycle", () => {
    expect([0, 0.25, 0.5, 0.75, 1].map((x) => +easeInOut(x).toFixed(3))).toEqual([0, 0.129, 0.5, 0.871, 1]);
    expect([0, 0.25, 0.5, 0.75, 1].map((phase) => +fadeInOut(phase).toFixed(3))).toEqual([0, 0.5, 1, 0.5, 0]);
    expect(phaseAt(7 * LOGO_GLOW_MS + 750, LOGO_GLOW_MS)).toBe(0.25);
    // Both cycles are whole numbers of steps, so both glows change on the same instants.
    expect([LOGO_GLOW_MS % FRAME_MS, PLAY_PULSE_MS % FRAME_MS]).toEqual([0, 0]);
  });
});

describe("step clock", () => {
  let now = 0;
  const clock = () => now;
  beforeEach(() => {
    vi.useFakeTimers();
    now = 1_000_030;
  });
  afterEach(() => vi.useRealTimers());
  /** Moves page time and the timers on together. */
  const pass = (ms: number) => {
    for (let i = 0; i < ms; i++) {
      now += 1;
      vi.advanceTimersByTime(1);
    }
  };

  it("wakes its listeners together at whole steps, and only while someone listens and the page is shown", () => {
    const steps = createStepClock(125, clock);
    const first: number[] = [];
    const second: number[] = [];
    const stopFirst = steps.listen((at) => first.push(at));
    pass(100);
    const stopSecond = steps.listen((at) => second.push(at));
    pass(300);
    // Each hears the time at once, then at every whole step: 1,000,125, 1,000,250, 1,000,375.
    expect(first).toEqual([1_000_030, 1_000_125, 1_000_250, 1_000_375]);
    expect(second).toEqual([1_000_130, 1_000_250, 1_000_375]);

    steps.setShown(false);
    expect(vi.getTimerCount()).toBe(0);
    pass(10_000);
    expect(first.length).toBe(4);
    steps.setShown(true);
    expect(first.at(-1)).toBe(now); // the glows take up where the time is at once
    pass(125);
    expect(first.at(-1)! % 125).toBe(0);

    stopFirst();
    stopSecond();
    expect(vi.getTimerCount()).toBe(0);
  });
});
