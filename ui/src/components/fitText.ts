import { useLayoutEffect, type RefObject } from "react";

/**
 * Keeps the one-line text of `element` inside its box: when the text at `fontPx` is wider than
 * the room between the box's padding, the font gets just so much smaller that it fits (never
 * below `minPx`). Worked out again whenever `text` changes.
 */
export function useFitText(element: RefObject<HTMLElement | null>, text: string, fontPx: number, minPx: number) {
  useLayoutEffect(() => {
    const box = element.current;
    if (!box) return;
    box.style.fontSize = `${fontPx}px`;
    const room = box.clientWidth - parseFloat(getComputedStyle(box).paddingLeft || "0") * 2;
    const needed = box.scrollWidth - parseFloat(getComputedStyle(box).paddingLeft || "0") * 2;
    if (room > 0 && needed > room) {
      box.style.fontSize = `${Math.max(minPx, Math.floor(((fontPx * room) / needed) * 10) / 10)}px`;
    }
  }, [element, text, fontPx, minPx]);
}
