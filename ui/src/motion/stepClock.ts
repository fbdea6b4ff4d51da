import { createContext, useContext, useEffect, type RefObject } from "react";
import { FRAME_MS, pageClock, phaseAt } from "./keyframes";

type Listener = (nowMs: number) => void;

/**
 * One clock for all the page's glows: it wakes at whole multiples of `stepMs` of page time
 * and tells every listener the time, so that all glows change at the same instants and the
 * window is drawn anew once per step. It runs only while someone listens and the page is on
 * screen; in between nothing wakes.
 */
export interface StepClock {
  listen(listener: Listener): () => void;
  /** Whether the page is on screen; the clock stops while it is not. */
  setShown(shown: boolean): void;
}

export function createStepClock(stepMs = FRAME_MS, now = pageClock): StepClock {
  const listeners = new Set<Listener>();
  let shown = true;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const stop = () => {
    clearTimeout(timer);
    timer = undefined;
  };
  const tick = () => {
    const at = now();
    for (const listener of [...listeners]) listener(at);
    schedule();
  };
  const schedule = () => {
    stop();
    if (!shown || listeners.size === 0) return;
    const at = now();
    timer = setTimeout(tick, stepMs - (at % stepMs));
  };

  return {
    listen(listener) {
      listeners.add(listener);
      listener(now());
      if (timer === undefined) schedule();
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0) stop();
      };
    },
    setShown(next) {
      if (next === shown) return;
      shown = next;
      if (shown) for (const listener of [...listeners]) listener(now());
      schedule();
    },
  };
}

/** The clock of the page; without one (a component on its own) glows hold their resting look. */
export const StepClockContext = createContext<StepClock | null>(null);

/**
 * Sets the opacity of `layer` to `opacity(phase)` at every step of the page's clock, the phase
 * being where the clock stands in a cycle of `cycleMs`.
 */
export function useGlowOpacity(layer: RefObject<HTMLElement | null>, cycleMs: number, opacity: (phase: number) => number) {
  const clock = useContext(StepClockContext);
  useEffect(() => {
    if (!clock) return;
    return clock.listen((nowMs) => {
      if (layer.current) layer.current.style.opacity = String(+opacity(phaseAt(nowMs, cycleMs)).toFixed(3));
    });
  }, [clock, layer, cycleMs, opacity]);
}
