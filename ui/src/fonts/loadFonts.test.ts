import { afterEach, describe, expect, it, vi } from "vitest";
import { FACES } from "./faces";
import { loadFonts } from "./loadFonts";

interface Made {
  family: string;
  source: unknown;
  descriptors: FontFaceDescriptors;
}

/** Stand-ins for fetch, FontFace and document.fonts; `missing` answers 404, `broken` cannot be read. */
function stubPage(missing: string[], broken: string[] = []) {
  const made: Made[] = [];
  const added: Made[] = [];
  vi.stubGlobal("fetch", async (url: string) =>
    missing.includes(url) ? new Response("", { status: 404 }) : new Response(new Uint8Array([1, 2, 3])),
  );
  vi.stubGlobal(
    "FontFace",
    class {
      face: Made;
      constructor(family: string, source: unknown, descriptors: FontFaceDescriptors) {
        this.face = { family, source, descriptors };
        made.push(this.face);
      }
      async load() {
        if (broken.includes(this.face.descriptors.unicodeRange!)) throw new Error("not a font");
        return this;
      }
    },
  );
  Object.defineProperty(document, "fonts", {
    value: { add: (font: { face: Made }) => added.push(font.face) },
    configurable: true,
  });
  return { made, added };
}

afterEach(() => vi.unstubAllGlobals());

describe("loadFonts", () => {
  it("makes every face from the file's bytes, which no font policy governs", async () => {
    const { made, added } = stubPage([]);
    expect(await loadFonts()).toBe(FACES.length);
    expect(added).toHaveLength(FACES.length);
    for (const face of made) expect(face.source).toBeInstanceOf(ArrayBuffer);
    expect(made.map((face) => `${face.family} ${face.descriptors.weight}`)).toEqual(
      FACES.map((face) => `${face.family} ${face.weight}`),
    );
  });

  it("leaves out a face whose file is missing or damaged and adds the others", async () => {
    const faces = [
      { family: "Onest", weight: "400", url: "/assets/a.woff2", unicodeRange: "U+0000-00FF" },
      { family: "Onest", weight: "700", url: "/assets/gone.woff2", unicodeRange: "U+0100-02BA" },
      { family: "Onest", weight: "600", url: "/assets/c.woff2", unicodeRange: "U+1E00-1E9F" },
    ];
    const { added } = stubPage(["/assets/gone.woff2"], ["U+1E00-1E9F"]);
    expect(await loadFonts(faces)).toBe(1);
    expect(added.map((face) => face.descriptors.weight)).toEqual(["400"]);
  });

  it("ships only the family and weights the page draws, for the Latin scripts of its languages", () => {
    // Onest is the page's one family; the outside font link's Cinzel is drawn by no element.
    const shipped = new Set(FACES.map((face) => `${face.family} ${face.weight}`));
    expect([...shipped]).toEqual(["Onest 400", "Onest 600", "Onest 700"]);
    // Latin Extended holds the letters of Czech, Hungarian, Polish, Romanian and Turkish.
    for (const letter of ["ř", "ő", "ę", "ș", "ı", "ğ"]) {
      const code = letter.codePointAt(0)!;
      const covered = FACES.some((face) =>
        face.unicodeRange.split(",").some((range) => {
          const [low, high = low] = range.replace("U+", "").split("-");
          return code >= parseInt(low, 16) && code <= parseInt(high, 16);
        }),
      );
      expect(covered, letter).toBe(true);
    }
  });
});
