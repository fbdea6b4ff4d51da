import { useEffect, useState } from "react";

/** Whether the page is on screen: false while its window is hidden or minimised. */
export const pageShown = () => document.visibilityState !== "hidden";

/** `pageShown()`, kept up to date. */
export function usePageShown(): boolean {
  const [shown, setShown] = useState(pageShown);
  useEffect(() => {
    const update = () => setShown(pageShown());
    document.addEventListener("visibilitychange", update);
    update();
    return () => document.removeEventListener("visibilitychange", update);
  }, []);
  return shown;
}
