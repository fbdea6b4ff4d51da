// The splash page has no bundle: its one inline script is read from the page itself and run
// here against a stand-in of the page interface.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import splashHtml from "../../splashscreen.html?raw";
import { FakeShell } from "../test/fakeShell";

const page = new DOMParser().parseFromString(splashHtml, "text/html");
const inlineScript = page.querySelector("script:not([src])")!.textContent!;

let shell: FakeShell;

beforeEach(() => {
  vi.useFakeTimers();
  shell = new FakeShell().install();
});
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
  delete window.__BRASK__;
});

/** Puts the page's picture into the document, loaded already or not, and runs the page's script. */
function openSplash(complete: boolean): HTMLImageElement {
  document.body.innerHTML = page.body.innerHTML.replace(/<script[\s\S]*<\/script>/, "");
  const picture = document.getElementById("splash") as HTMLImageElement;
  Object.defineProperty(picture, "complete", { value: complete, configurable: true });
  window.eval(inlineScript);
  return picture;
}

const handOver = () => ({ shows: shell.count("plugin:window|show"), closes: shell.count("close_splashscreen") });

describe("splash page", () => {
  it("holds one picture, one style element for the shell's nonce and no script file", () => {
    const picture = page.getElementById("splash") as HTMLImageElement;
    expect(picture.getAttribute("src")).toBe("/splash.gif");
    expect(picture.alt).toBe("B");
    expect(page.querySelectorAll("style")).toHaveLength(1);
    expect(page.querySelector("style")!.getAttribute("nonce")).toBe("__BRASK_STYLE_NONCE__");
    expect(page.querySelectorAll("script")).toHaveLength(1);
    expect(page.querySelector("script[src]")).toBeNull();
    expect(page.title).toBe("");
  });

  it.each([
    // picture complete when the script runs, load event afterwards, hand-overs asked for
    { complete: false, loads: true, shows: 1, closes: 1 },
    { complete: true, loads: false, shows: 1, closes: 1 },
    { complete: true, loads: true, shows: 2, closes: 2 },
    { complete: false, loads: false, shows: 0, closes: 0 },
  ])("complete $complete, load event $loads: $shows show, $closes hand-over", async ({ complete, loads, shows, closes }) => {
    const picture = openSplash(complete);
    await vi.advanceTimersByTimeAsync(100);
    if (loads) picture.dispatchEvent(new Event("load"));
    await vi.advanceTimersByTimeAsync(0);
    // Shown as soon as the picture is there; the hand-over 2.5 s later, not before.
    expect(handOver()).toEqual({ shows, closes: 0 });
    await vi.advanceTimersByTimeAsync(2_399);
    expect(handOver().closes).toBe(0);
    await vi.advanceTimersByTimeAsync(101);
    expect(handOver()).toEqual({ shows, closes });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(handOver()).toEqual({ shows, closes });
  });

  it("ignores failing answers of the shell", async () => {
    shell.fail("plugin:window|show", "window not found");
    shell.fail("close_splashscreen", "no main window");
    openSplash(true);
    await vi.advanceTimersByTimeAsync(2_500);
    expect(handOver()).toEqual({ shows: 1, closes: 1 });
  });
});
