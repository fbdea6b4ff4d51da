import { describe, expect, it } from "vitest";
import { ANIMATIONS, LOGO_GLOW_MS, PLAY_PULSE_MS } from "../theme";
import { easeInOut, endless, FRAME_MS, steppedKeyframes } from "./keyframes";

/** The (percent, opacity) pairs of one animation in the page's style text. */
function frames(name: string): [number, number][] {
  const body = ANIMATIONS.split(`@keyframes ${name} {`)[1].split("}\n}")[0] + "}";
  return [...body.matchAll(/([\d.]+)% \{ opacity: ([\d.]+); \}/g)].map((match) => [+match[1], +match[2]]);
}

describe("endless animations", () => {
  it("follows CSS's ease-in-out", () => {
    expect([0, 0.25, 0.5, 0.75, 1].map((x) => +easeInOut(x).toFixed(3))).toEqual([0, 0.129, 0.5, 0.871, 1]);
  });

  it.each([
    ["logoGlow", "logoRest", LOGO_GLOW_MS],
    ["btnPulse", "btnRest", PLAY_PULSE_MS],
  ])("%s rises to its height at half its cycle while %s gives way, a few times a second", (glow, rest, cycleMs) => {
    const glowFrames = frames(glow);
    const restFrames = frames(rest);
    expect(glowFrames.length).toBeGreaterThan(cycleMs / FRAME_MS - 2);
    expect(glowFrames.at(0)).toEqual([0, 0]);
    expect(glowFrames.find(([at]) => at === 50)).toEqual([50, 1]);
    expect(glowFrames.at(-1)).toEqual([100, 0]);
    glowFrames.forEach(([at, opacity], index) => {
      expect(restFrames[index][0]).toBe(at);
      expect(restFrames[index][1] + opacity).toBeCloseTo(1, 2);
    });
    // Changes come at most every FRAME_MS, never once a screen frame.
    const gaps = glowFrames.slice(1).map(([at], index) => ((at - glowFrames[index][0]) / 100) * cycleMs);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(FRAME_MS - 1);
    expect(endless(glow, cycleMs)).toBe(`${glow} ${cycleMs / 1000}s step-end infinite`);
  });

  it("writes keyframes that hold each value until the next step", () => {
    expect(steppedKeyframes("fade", 2 * FRAME_MS, (phase) => phase)).toBe(
      "@keyframes fade {\n  0% { opacity: 0; }\n  50% { opacity: 0.5; }\n  100% { opacity: 1; }\n}",
    );
  });
});
