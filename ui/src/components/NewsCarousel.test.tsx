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

const BIG_GRADIENT = "linear-gradient(135deg, rgb(58, 46, 32), rgb(42, 32, 24), rgb(26, 21, 16))";
const SMALL_GRADIENT = "linear-gradient(135deg, rgb(42, 37, 24), rgb(26, 24, 16), rgb(21, 16, 10))";

const currentDot = () => screen.getAllByTestId("news-dot").findIndex((dot) => dot.style.width === "16px");
/** What a panel shows: the address of its picture when one lies over the gradient, else its gradient. */
const shown = (panel: "news-big" | "news-small") => {
  const box = screen.getByTestId(panel);
  return (
    box.querySelector("img")?.getAttribute("src") ??
    box.querySelector<HTMLElement>("[data-testid=slide-gradient]")?.style.background
  );
};

type Loading = "decoded" | "failed" | "hangs";
/**
 * Stands in for the page's pictures, which jsdom neither loads nor decodes: each address
 * decodes, fails or hangs as `loading` tells; `decode` ends the hanging of one.
 */
function stubPictures(loading: (address: string) => Loading = () => "decoded") {
  const hanging = new Map<string, () => void>();
  vi.stubGlobal(
    "Image",
    class {
      src = "";
      removeAttribute(name: string) {
        if (name === "src") this.src = "";
      }
      decode() {
        const outcome = loading(this.src);
        if (outcome === "decoded") return Promise.resolve();
        if (outcome === "failed") return Promise.reject(new DOMException("cannot be decoded", "EncodingError"));
        return new Promise<void>((resolve) => hanging.set(this.src, resolve));
      }
    },
  );
  return { decode: (address: string) => act(async () => hanging.get(address)!()) };
}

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
  stubPictures();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
});

describe("NewsCarousel", () => {
  it("shows empty panels for news null", async () => {
    render(<NewsCarousel />);
    await pass();
    expect([shown("news-big"), shown("news-small")]).toEqual([BIG_GRADIENT, SMALL_GRADIENT]);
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
    expect(shown("news-big")).toBe("https://news.example/4.jpg");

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
    expect(shown("news-big")).toBe("https://news.example/0.jpg");
    expect(screen.queryAllByTestId("news-dot")).toHaveLength(0);
  });

  it("turns the small panel every 7 s, without a fade, and only with two slides or more", async () => {
    shell.handlers.fetch_news = () => ({ slides_big: slides(1), slides_small: slides(3) });
    render(<NewsCarousel />);
    await pass();
    const seen = [shown("news-small")];
    for (const step of [6_999, 1, 6_999, 1, 7_000]) {
      await pass(step);
      seen.push(shown("news-small"));
    }
    expect(seen).toEqual([0, 0, 1, 1, 2, 0].map((index) => `https://news.example/${index}.jpg`));
    expect(screen.getByTestId("caption-small").textContent).toBe("Title 0");
    // The big panel with its one slide stays put and never fades.
    expect(shown("news-big")).toBe("https://news.example/0.jpg");
    expect((screen.getByTestId("news-big").firstElementChild as HTMLElement).style.opacity).toBe("1");

    shell.handlers.fetch_news = () => ({ slides_big: [], slides_small: slides(1) });
    act(() => shell.emit("remote-config-updated", null));
    await pass(21_000);
    expect(shown("news-small")).toBe("https://news.example/0.jpg");
  });

  it.each<[string, Loading]>([
    ["fails (unreachable, refused by the policy, missing or damaged)", "failed"],
    ["never comes (a host that takes the connection and never answers)", "hangs"],
  ])("never draws a picture that %s: the panel shows its gradient", async (_, loading) => {
    const broken = { image: "https://news.example/broken.jpg", title: { en: "Broken" } };
    stubPictures((address) => (address === broken.image ? loading : "decoded"));
    shell.handlers.fetch_news = () => ({ slides_big: [broken, ...slides(1)], slides_small: [...slides(1), broken] });
    render(<NewsCarousel />);
    await pass();
    expect([shown("news-big"), shown("news-small")]).toEqual([BIG_GRADIENT, "https://news.example/0.jpg"]);
    expect(screen.getByTestId("caption-big").textContent).toBe("Broken");

    // The big panel turns to a picture that came, the small one to the one that did not.
    await pass(5_300);
    expect([shown("news-big"), shown("news-small")]).toEqual([
      "https://news.example/0.jpg",
      "https://news.example/0.jpg",
    ]);
    await pass(5_300);
    expect([shown("news-big"), shown("news-small")]).toEqual([BIG_GRADIENT, SMALL_GRADIENT]);
    expect(screen.getByTestId("caption-small").textContent).toBe("Broken");
  });

  it("shows each panel's gradient until its picture is decoded, then the picture", async () => {
    const pictures = stubPictures(() => "hangs");
    shell.handlers.fetch_news = () => ({ slides_big: slides(1), slides_small: slides(2).slice(1) });
    render(<NewsCarousel />);
    await pass(60_000);
    expect([shown("news-big"), shown("news-small")]).toEqual([BIG_GRADIENT, SMALL_GRADIENT]);
    expect((screen.getByTestId("news-big").firstElementChild as HTMLElement).style.opacity).toBe("1");

    await pictures.decode("https://news.example/1.jpg");
    expect([shown("news-big"), shown("news-small")]).toEqual([BIG_GRADIENT, "https://news.example/1.jpg"]);
    await pictures.decode("https://news.example/0.jpg");
    expect([shown("news-big"), shown("news-small")]).toEqual([
      "https://news.example/0.jpg",
      "https://news.example/1.jpg",
    ]);
  });

  it("does not turn while its window is hidden and starts a full turn when shown again", async () => {
    shell.handlers.fetch_news = () => ({ slides_big: slides(3), slides_small: slides(2) });
    render(<NewsCarousel />);
    await pass();
    await pass(4_000);
    setWindowShown(false);
    await pass(60_000);
    expect(currentDot()).toBe(0);
    expect(shown("news-small")).toBe("https://news.example/0.jpg");

    setWindowShown(true);
    await pass(4_999);
    expect(currentDot()).toBe(0);
    await pass(301);
    expect(currentDot()).toBe(1);
    await pass(1_700);
    expect(shown("news-small")).toBe("https://news.example/1.jpg");
  });
});
