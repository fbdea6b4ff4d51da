// The page's fonts, shipped with the page set: Onest, the one family that the page draws, in the
// weights that it draws (400 text, 600 captions and the bar label, 700 buttons, titles and the
// badge), each for Latin and Latin Extended (the twelve interface languages; Greek has no Onest
// letters and stays with the system's font).
import onestLatin400 from "@fontsource/onest/files/onest-latin-400-normal.woff2?url";
import onestLatin600 from "@fontsource/onest/files/onest-latin-600-normal.woff2?url";
import onestLatin700 from "@fontsource/onest/files/onest-latin-700-normal.woff2?url";
import onestLatinExt400 from "@fontsource/onest/files/onest-latin-ext-400-normal.woff2?url";
import onestLatinExt600 from "@fontsource/onest/files/onest-latin-ext-600-normal.woff2?url";
import onestLatinExt700 from "@fontsource/onest/files/onest-latin-ext-700-normal.woff2?url";

export interface Face {
  family: string;
  weight: string;
  /** Where the page set serves the font file. */
  url: string;
  unicodeRange: string;
}

const LATIN =
  "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F," +
  "U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD";
const LATIN_EXT =
  "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF," +
  "U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF";

const face = (family: string, weight: number, url: string, unicodeRange: string): Face => ({
  family,
  weight: String(weight),
  url,
  unicodeRange,
});

export const FACES: readonly Face[] = [
  face("Onest", 400, onestLatin400, LATIN),
  face("Onest", 400, onestLatinExt400, LATIN_EXT),
  face("Onest", 600, onestLatin600, LATIN),
  face("Onest", 600, onestLatinExt600, LATIN_EXT),
  face("Onest", 700, onestLatin700, LATIN),
  face("Onest", 700, onestLatinExt700, LATIN_EXT),
];
