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

beforeAll(() => setupTranslations("en"));
beforeEach(() => {
  vi.useFakeTimers();
  shell = new FakeShell().install();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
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
});
