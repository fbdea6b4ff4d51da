import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GlowCanvas, glowPieces } from "./GlowCanvas";
import { drawBoxGlow, drawDropGlow, type GlowPictures } from "./glowPictures";
import { fadeInOut } from "./keyframes";
import { createStepClock, StepClockContext } from "./stepClock";

/** What a canvas was asked to do, enough to follow shadows, blending and shapes. */
interface Drawn {
  op: string;
  alpha: number;
  blur: number;
  offsetX: number;
  offsetY: number;
  colour: string;
  composite: string;
  args: unknown[];
}

/** A 2D context that records its drawing; jsdom has no canvases of its own. */
function recordingContext(log: Drawn[]) {
  const state = { globalAlpha: 1, shadowBlur: 0, shadowOffsetX: 0, shadowOffsetY: 0, shadowColor: "", globalCompositeOperation: "source-over", fillStyle: "" };
  const record = (op: string) => (...args: unknown[]) => {
    log.push({
      op,
      alpha: state.globalAlpha,
      blur: state.shadowBlur,
      offsetX: state.shadowOffsetX,
      offsetY: state.shadowOffsetY,
      colour: state.shadowColor,
      composite: state.globalCompositeOperation,
      args,
    });
  };
  return Object.assign(state, {
    scale: record("scale"),
    beginPath: () => {},
    roundRect: record("roundRect"),
    fill: record("fill"),
    clearRect: record("clearRect"),
    drawImage: record("drawImage"),
  });
}

/** Canvases whose drawing lands in `logs`, one log per canvas. */
function recordCanvases() {
  const logs = new Map<HTMLCanvasElement, Drawn[]>();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    if (!logs.has(this)) logs.set(this, []);
    return recordingContext(logs.get(this)!) as unknown as CanvasRenderingContext2D;
  } as never);
  return logs;
}

const makeCanvas = (width: number, height: number) => Object.assign(document.createElement("canvas"), { width, height });

describe("glow pictures", () => {
  let logs: Map<HTMLCanvasElement, Drawn[]>;
  beforeEach(() => {
    logs = recordCanvases();
  });
  afterEach(() => vi.restoreAllMocks());

  it("draw a box's shadow where the box is, outside it only, with box-shadow's blur", () => {
    const shadow = { x: 0, y: 3, blur: 35, colour: "rgba(212,168,75,0.35)" };
    for (const scale of [1, 2]) {
      const picture = drawBoxGlow({ width: 200, height: 70, radius: 4 }, 44, shadow, scale);
      expect([picture.width, picture.height]).toEqual([288 * scale, 158 * scale]);
      const [shape, cutOut] = logs.get(picture)!.filter((step) => step.op === "roundRect");
      // The shape lies off the picture; its shadow lands on the box, 44 px in from the edges.
      const [x, y] = shape.args as number[];
      expect([x * scale + shape.offsetX, y * scale + shape.offsetY]).toEqual([44 * scale, (44 + 3) * scale]);
      expect(x + 200).toBeLessThan(0);
      // Canvas blur and box-shadow blur are both twice the standard deviation; shadows are in device pixels.
      expect([shape.blur, shape.colour]).toEqual([35 * scale, "rgba(212,168,75,0.35)"]);
      // The box itself is cleared: box-shadow draws nothing beneath the box.
      expect([cutOut.args, cutOut.composite]).toEqual([[44, 44, 200, 70, 4], "destination-out"]);
    }
  });

  it("draw drop shadows one after the other, each beneath what came before, with the filter's blur", () => {
    const image = makeCanvas(257, 111);
    const shadows = [
      { x: 0, y: 2, blur: 8, colour: "rgba(180,140,100,0.4)" },
      { x: 0, y: 0, blur: 12, colour: "rgba(180,140,100,0.15)" },
    ];
    const picture = drawDropGlow(image, { width: 111, height: 48 }, 50, shadows, 2);
    const canvases = [...logs.keys()];
    expect(canvases.at(-1)).toBe(picture);
    // The image at its place, then each step draws the previous canvas with the next shadow.
    const [plain, first, second] = canvases.map((canvas) => logs.get(canvas)!);
    expect(plain).toEqual([expect.objectContaining({ op: "drawImage", blur: 0, args: [image, 100, 100, 222, 96] })]);
    // drop-shadow's blur length is the standard deviation: a canvas blur of twice it.
    expect(first).toEqual([expect.objectContaining({ blur: 32, offsetY: 4, colour: shadows[0].colour, args: [canvases[0], 0, 0] })]);
    expect(second).toEqual([expect.objectContaining({ blur: 48, offsetY: 0, colour: shadows[1].colour, args: [canvases[1], 0, 0] })]);
  });
});

describe("glow pieces", () => {
  /** How often each CSS pixel of the picture is covered by a piece, as rows of digits. */
  const coverage = (pieces: ReturnType<typeof glowPieces>, width: number, height: number) =>
    Array.from({ length: height }, (_, y) =>
      Array.from({ length: width }, (_, x) =>
        pieces.filter((p) => x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height).length,
      ).join(""),
    );

  it.each([
    ["the whole picture", undefined, ["11111111", "11111111", "11111111", "11111111", "11111111", "11111111", "11111111", "11111111"]],
    // A 4 × 4 box with 2 px of room and corners of radius 1: its middle rows are left out.
    ["a frame around the box", 1, ["11111111", "11111111", "11111111", "11000011", "11000011", "11111111", "11111111", "11111111"]],
  ])("cover %s once", (_, radius, expected) => {
    expect(coverage(glowPieces({ width: 4, height: 4 }, 2, radius), 8, 8)).toEqual(expected);
  });
});

describe("GlowCanvas", () => {
  let now = 0;
  let logs: Map<HTMLCanvasElement, Drawn[]>;
  const rest = makeCanvas(1, 1);
  const peak = makeCanvas(1, 1);
  beforeEach(() => {
    vi.useFakeTimers();
    now = 10_000;
    logs = recordCanvases();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  /** Moves page time and the timers on together, a step at a time. */
  const pass = async (ms: number, step = 250) => {
    await act(() => vi.advanceTimersByTimeAsync(0));
    for (let done = 0; done < ms; done += step) {
      now += step;
      await act(() => vi.advanceTimersByTimeAsync(step));
    }
  };

  function show(amount: (phase: number) => number, aroundRadius?: number) {
    const drawLooks = vi.fn(async (): Promise<GlowPictures> => ({ looks: { rest, peak }, width: 100, height: 40 }));
    const clock = createStepClock(250, () => now);
    const view = render(
      <StepClockContext.Provider value={clock}>
        <div>
          <GlowCanvas testId="glow" room={30} cycleMs={2_000} amount={amount} drawLooks={drawLooks} aroundRadius={aroundRadius} />
        </div>
      </StepClockContext.Provider>,
    );
    const holder = screen.getByTestId("glow");
    const drawnWith = (look: HTMLCanvasElement) =>
      [...logs.values()].flat().filter((step) => step.op === "drawImage" && step.args[0] === look);
    /** The amounts shown so far: the peak look's alpha at each blend. */
    const blends = () => drawnWith(peak).map((step) => step.alpha);
    return { view, holder, drawLooks, drawnWith, blends };
  }

  it("draws its looks once and blends them anew at each step that changes the picture", async () => {
    const { holder, drawLooks, drawnWith, blends } = show(fadeInOut);
    await pass(0);
    expect(holder.style.left).toBe("-30px");
    const [canvas] = holder.querySelectorAll("canvas");
    expect([canvas.width, canvas.height, canvas.style.width, canvas.style.height]).toEqual([160, 100, "160px", "100px"]);
    await pass(2_000);
    expect(drawLooks).toHaveBeenCalledTimes(1);
    // Eight steps in a cycle of 2 s: the peak look rises and falls, the resting look the other way.
    expect(blends()).toEqual([0, 0.129, 0.5, 0.871, 1, 0.871, 0.5, 0.129, 0]);
    expect(drawnWith(rest).map((step) => step.alpha).slice(0, 3)).toEqual([1, 0.871, 0.5]);
    // What the canvas shows is the blended picture, anew at each of those steps.
    expect(logs.get(canvas)!.filter((step) => step.op === "drawImage")).toHaveLength(9);
  });

  it("frames the box with four canvases when the glow lies only around it", async () => {
    const { holder } = show(fadeInOut, 4);
    await pass(0);
    const pieces = [...holder.querySelectorAll("canvas")].map((canvas) =>
      [canvas.style.left, canvas.style.top, canvas.style.width, canvas.style.height].join(" "),
    );
    expect(pieces).toEqual(["0px 0px 160px 34px", "0px 66px 160px 34px", "0px 34px 30px 32px", "130px 34px 30px 32px"]);
  });

  it("draws nothing again while the picture stays the same, and nothing once it is gone", async () => {
    const { view, holder, blends } = show(() => 0.25);
    await pass(3_000);
    expect(blends()).toEqual([0.25]);
    const [canvas] = holder.querySelectorAll("canvas");
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
    expect(logs.get(canvas)!.filter((step) => step.op === "drawImage")).toHaveLength(1);
  });
});
