import { describe, expect, it } from "vitest";
import { hasCaption, keepIndex, readNews, shownText, slideAt, type NewsSlide } from "./news";

const slide = (title: unknown, description?: unknown): NewsSlide => ({ image: "", url: "", title, description });

describe("news value", () => {
  it("reads any other shape as empty", () => {
    expect(readNews(null)).toEqual({ big: [], small: [] });
    expect(readNews([1, 2])).toEqual({ big: [], small: [] });
    expect(readNews({ slides_big: "x" })).toEqual({ big: [], small: [] });
    const news = readNews({ slides_big: [7, { image: "https://a/b.png", url: 5, title: { en: "T" } }] });
    expect(news.big).toEqual([
      { image: "", url: "", title: undefined, description: undefined },
      { image: "https://a/b.png", url: "", title: { en: "T" }, description: undefined },
    ]);
  });

  it("keeps a position modulo the new length and wraps", () => {
    expect(keepIndex(4, 3)).toBe(1);
    expect(keepIndex(4, 0)).toBe(0);
    expect(slideAt([], 3)).toBeUndefined();
    const list = [slide("a"), slide("b")];
    expect(slideAt(list, 3)).toBe(list[1]);
  });
});

describe("caption rule", () => {
  it.each([
    ["own text", slide({ de: "Hallo", en: "Hello" }), "de", true, "Hallo", ""],
    ["English when the language has no entry", slide({ en: "Hello" }), "de", true, "Hello", ""],
    ["an empty own entry hides an English title", slide({ de: "", en: "Hello" }), "de", false, "Hello", ""],
    ["a description brings the English title back", slide({ de: "", en: "Hello" }, { de: "Text" }), "de", true, "Hello", "Text"],
    ["description only", slide(undefined, { en: "Only text" }), "fr", true, "", "Only text"],
    ["texts that are not objects", slide("Hello", ["x"]), "en", false, "", ""],
    ["nothing", slide({}, {}), "en", false, "", ""],
  ])("%s", (_, news, lang, caption, title, description) => {
    expect(hasCaption(news, lang)).toBe(caption);
    expect(shownText(news.title, lang)).toBe(title);
    expect(shownText(news.description, lang)).toBe(description);
  });
});
