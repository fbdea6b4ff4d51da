import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setupTranslations } from "../i18n/setup";
import { FakeShell } from "../test/fakeShell";
import { NewsCarousel } from "./NewsCarousel";

let shell: FakeShell;
const pass = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

const slides = (count: number) =>
  Array.from({ length: count }, (_, index) => ({
    image: `https://news.example/${index}.jpg`,
    url: `https://news.example/${index}`,
    title: { en: `Title ${index}` },
    description: { en: `Text ${index}` },
  }));

const currentDot = () => screen.getAllByTestId("news-dot").findIndex((dot) => dot.style.width === "16px");
const bigImage = () => screen.getByTestId("news-big").querySelector("img")?.getAttribute("src");
const smallImage = () => screen.getByTestId("news-small").querySelector("img")?.getAttribute("src");

/** Tells the page that its window was hidden or shown again, as the web view does. */
function setWindowShown(shown: boolean) {
  Object.defineProperty(document, "visibilityState", { value: shown ? "visible" : "hidden", configurable: true });
  act(() => {
    document.dispatchEvent(new Event("visibilitychange"));
  });
}

beforeAll(() => setupTranslations("en"));
beforeEach(() => {
  vi.useFakeTimers();
  shell = new FakeShell().install();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
});

describe("NewsCarousel", () => {
  it("shows empty panels for news null", async () => {
    render(<NewsCarousel />);
    await pass();
    expect(screen.getAllByTestId("slide-gradient")).toHaveLength(2);
    expect(screen.queryByTestId("caption-big")).toBeNull();
    expect(screen.queryAllByTestId("news-dot")).toHaveLength(0);
    expect(screen.getByTestId("news-big").style.cursor).toBe("default");
    fireEvent.click(screen.getByTestId("news-big"));
    expect(shell.count("plugin:shell|open")).toBe(0);
  });

  it("rotates, jumps by dot and keeps its place modulo a shorter list", async () => {
    shell.handlers.fetch_news = () => ({ slides_big: slides(5), slides_small: slides(2) });
    render(<NewsCarousel />);
    await pass();
    expect(screen.getAllByTestId("news-dot")).toHaveLength(5);
    expect(screen.getByTestId("caption-big").textContent).toBe("Title 0Text 0");
    expect(screen.getByTestId("caption-small").textContent).toBe("Title 0");

    await pass(5_000 * 4 + 300);
    expect(currentDot()).toBe(4);
    expect(bigImage()).toBe("https://news.example/4.jpg");

    shell.handlers.fetch_news = () => ({ slides_big: slides(3), slides_small: [] });
    act(() => shell.emit("remote-config-updated", null));
    await pass();
    expect(screen.getAllByTestId("news-dot")).toHaveLength(3);
    expect(currentDot()).toBe(1);

    fireEvent.click(screen.getAllByTestId("news-dot")[2]);
    await pass(200);
    expect(currentDot()).toBe(2);
    expect(shell.count("plugin:shell|open")).toBe(0);

    fireEvent.click(screen.getByTestId("news-big"));
    expect(shell.calls.at(-1)).toEqual({ name: "plugin:shell|open", args: { path: "https://news.example/2" } });
  });

  it("shows the picture again when new news cuts a fade or a dot jump short", async () => {
    const pictureOpacity = () =>
      (screen.getByTestId("news-big").firstElementChild as HTMLElement).style.opacity;
    shell.handlers.fetch_news = () => ({ slides_big: slides(3) });
    render(<NewsCarousel />);
    await pass();

    const midRotation = () => pass(5_000 + 100);
    const midDotJump = () => act(() => fireEvent.click(screen.getAllByTestId("news-dot")[2]));
    for (const cutShort of [midRotation, midDotJump]) {
      await cutShort();
      expect(pictureOpacity()).toBe("0");
      shell.handlers.fetch_news = () => ({ slides_big: slides(1) });
      act(() => shell.emit("remote-config-updated", null));
      await pass();
      expect(pictureOpacity()).toBe("1");
      shell.handlers.fetch_news = () => ({ slides_big: slides(3) });
      act(() => shell.emit("remote-config-updated", null));
      await pass();
    }
  });

  it("keeps what it shows when fetching the news fails", async () => {
    shell.handlers.fetch_news = () => ({ slides_big: slides(1) });
    render(<NewsCarousel />);
    await pass();
    shell.fail("fetch_news", "poisoned lock: another task failed inside");
    act(() => shell.emit("remote-config-updated", null));
    await pass();
    expect(bigImage()).toBe("https://news.example/0.jpg");
    expect(screen.queryAllByTestId("news-dot")).toHaveLength(0);
  });

  it("turns the small panel every 7 s, without a fade, and only with two slides or more", async () => {
    shell.handlers.fetch_news = () => ({ slides_big: slides(1), slides_small: slides(3) });
    render(<NewsCarousel />);
    await pass();
    const seen = [smallImage()];
    for (const step of [6_999, 1, 6_999, 1, 7_000]) {
      await pass(step);
      seen.push(smallImage());
    }
    expect(seen).toEqual([0, 0, 1, 1, 2, 0].map((index) => `https://news.example/${index}.jpg`));
    expect(screen.getByTestId("caption-small").textContent).toBe("Title 0");
    // The big panel with its one slide stays put and never fades.
    expect(bigImage()).toBe("https://news.example/0.jpg");
    expect((screen.getByTestId("news-big").firstElementChild as HTMLElement).style.opacity).toBe("1");

    shell.handlers.fetch_news = () => ({ slides_big: [], slides_small: slides(1) });
    act(() => shell.emit("remote-config-updated", null));
    await pass(21_000);
    expect(smallImage()).toBe("https://news.example/0.jpg");
  });

  it.each([
    ["unreachable, refused by the policy or missing", "https://news.example/gone.jpg"],
    ["damaged", "data:image/jpeg;base64,AAAA"],
  ])("shows the panel's gradient for a picture that is %s", async (_, address) => {
    const broken = { image: address, title: { en: "Broken" } };
    shell.handlers.fetch_news = () => ({ slides_big: [broken, ...slides(1)], slides_small: [broken] });
    render(<NewsCarousel />);
    await pass();
    expect(screen.queryAllByTestId("slide-gradient")).toHaveLength(0);
    for (const panel of ["news-big", "news-small"]) fireEvent.error(screen.getByTestId(panel).querySelector("img")!);

    const gradients = screen.getAllByTestId("slide-gradient");
    expect(gradients.map((layer) => layer.style.background)).toEqual([
      "linear-gradient(135deg, rgb(58, 46, 32), rgb(42, 32, 24), rgb(26, 21, 16))",
      "linear-gradient(135deg, rgb(42, 37, 24), rgb(26, 24, 16), rgb(21, 16, 10))",
    ]);
    expect(screen.getByTestId("news-big").querySelector("img")).toBeNull();
    expect(screen.getByTestId("caption-big").textContent).toBe("Broken");

    // The next slide's picture is shown; the broken one is the gradient again when it comes back.
    await pass(5_300);
    expect(bigImage()).toBe("https://news.example/0.jpg");
    await pass(5_300);
    expect(bigImage()).toBeUndefined();
    expect(screen.getAllByTestId("slide-gradient")).toHaveLength(2);
  });

  it("does not turn while its window is hidden and starts a full turn when shown again", async () => {
    shell.handlers.fetch_news = () => ({ slides_big: slides(3), slides_small: slides(2) });
    render(<NewsCarousel />);
    await pass();
    await pass(4_000);
    setWindowShown(false);
    await pass(60_000);
    expect(currentDot()).toBe(0);
    expect(smallImage()).toBe("https://news.example/0.jpg");

    setWindowShown(true);
    await pass(4_999);
    expect(currentDot()).toBe(0);
    await pass(301);
    expect(currentDot()).toBe(1);
    await pass(1_700);
    expect(smallImage()).toBe("https://news.example/1.jpg");
  });
});
