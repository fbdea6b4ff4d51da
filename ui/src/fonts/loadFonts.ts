import { FACES, type Face } from "./faces";

/**
 * Adds the shipped fonts to the page. The page's policy admits font files only from the outside
 * font service, so the files are read as data from the page's own origin and handed to the page
 * as faces made from those bytes, which no font policy governs. A face that cannot be read is
 * left out: its text keeps the system's font. Resolves with the number of faces added.
 */
export async function loadFonts(faces: readonly Face[] = FACES): Promise<number> {
  const added = await Promise.all(
    faces.map(async ({ family, weight, url, unicodeRange }) => {
      try {
        const response = await fetch(url);
        if (!response.ok) return false;
        const font = new FontFace(family, await response.arrayBuffer(), { weight, unicodeRange, style: "normal" });
        await font.load();
        document.fonts.add(font);
        return true;
      } catch {
        return false;
      }
    }),
  );
  return added.filter(Boolean).length;
}
