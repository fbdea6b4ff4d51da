// The news value of the remote configuration, read defensively: any other shape shows as empty.

export interface NewsSlide {
  image: string;
  url: string;
  title: unknown;
  description: unknown;
}

export interface News {
  big: NewsSlide[];
  small: NewsSlide[];
}

export const NO_NEWS: News = { big: [], small: [] };

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const text = (value: unknown) => (typeof value === "string" ? value : "");

function readSlide(value: unknown): NewsSlide {
  if (!isObject(value)) return { image: "", url: "", title: undefined, description: undefined };
  return { image: text(value.image), url: text(value.url), title: value.title, description: value.description };
}

const readList = (value: unknown) => (Array.isArray(value) ? value.map(readSlide) : []);

export function readNews(value: unknown): News {
  if (!isObject(value)) return NO_NEWS;
  return { big: readList(value.slides_big), small: readList(value.slides_small) };
}

/** The text that decides whether a caption exists: the entry for the language, or "en" when it has none. */
function deciding(texts: unknown, lang: string): string {
  if (!isObject(texts)) return "";
  const own = texts[lang];
  return text(own === undefined || own === null ? texts.en : own);
}

/** The text shown: the entry for the language when not empty, else the "en" entry. */
export function shownText(texts: unknown, lang: string): string {
  if (!isObject(texts)) return "";
  return text(texts[lang]) || text(texts.en);
}

export function hasCaption(slide: NewsSlide, lang: string): boolean {
  return deciding(slide.title, lang) !== "" || deciding(slide.description, lang) !== "";
}

/** The slide at `index` of a list, wrapping; none for an empty list. */
export const slideAt = (slides: NewsSlide[], index: number): NewsSlide | undefined =>
  slides.length === 0 ? undefined : slides[index % slides.length];

/** Keeps a position when a new list arrives: the old index modulo the new length. */
export const keepIndex = (index: number, length: number) => (length === 0 ? 0 : index % length);
