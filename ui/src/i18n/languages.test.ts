import { describe, expect, it } from "vitest";
import { translator } from "../test/fakeShell";
import { downloadingText } from "../status/panelText";
import { detectLanguage, LANGUAGES } from "./languages";
import { TABLES } from "./setup";

const storage = (value: string | null) => ({ getItem: () => value });
const throwingStorage = {
  getItem: () => {
    throw new Error("SecurityError");
  },
};

describe("detectLanguage", () => {
  it.each([
    ["cs-CZ then en-US", storage(null), ["cs-CZ", "en-US"], undefined, "cz"],
    ["el", storage(null), ["el"], undefined, "gr"],
    ["pt-BR", storage(null), ["pt-BR"], undefined, "pt"],
    ["zh-CN then de-DE", storage(null), ["zh-CN", "de-DE"], undefined, "de"],
    ["no supported tag", storage(null), ["zh-CN", "ja"], undefined, "en"],
    ["the C locale", storage(null), ["C"], undefined, "en"],
    ["upper-case tag", storage(null), ["FR-CA"], undefined, "fr"],
    ["stored tr beats de-DE", storage("tr"), ["de-DE"], undefined, "tr"],
    ["stored cs is not a code", storage("cs"), ["it-IT"], undefined, "it"],
    ["stored en-US is not a code", storage("en-US"), ["hu"], undefined, "hu"],
    ["empty list, single language", storage(null), [], "ro-RO", "ro"],
    ["nothing at all", storage(null), [], undefined, "en"],
    ["storage refused", throwingStorage, ["es"], undefined, "es"],
  ])("%s", (_, store, languages, language, expected) => {
    expect(detectLanguage({ storage: store, languages, language })).toBe(expected);
  });
});

describe("translation tables", () => {
  const keys = (table: object, prefix = ""): string[] =>
    Object.entries(table).flatMap(([key, value]) =>
      typeof value === "object" ? keys(value, `${prefix}${key}.`) : [`${prefix}${key}`],
    );

  it("all twelve hold the same 44 keys, the product name and the language names", () => {
    expect(Object.keys(TABLES)).toEqual(LANGUAGES.map((language) => language.code));
    const english = keys(TABLES.en).sort();
    expect(english).toHaveLength(44);
    for (const table of Object.values(TABLES)) {
      expect(keys(table).sort()).toEqual(english);
      expect(table.title).toBe("Brask");
      expect(table.buttons.discord).toBe("Discord");
      expect(Object.values(table.language)).toEqual(LANGUAGES.map((language) => language.name));
    }
  });

  it.each([
    ["cz", "Stahování..."],
    ["de", "Herunterladen..."],
    ["en", "Downloading..."],
    ["es", "Descargando..."],
    ["fr", "Téléchargement..."],
    ["gr", "Λήψη..."],
    ["hu", "Letöltés..."],
    ["it", "Download..."],
    ["pl", "Pobieranie..."],
    ["pt", "A transferir..."],
    ["ro", "Se descarcă..."],
    ["tr", "İndiriliyor..."],
  ])("the downloading status in %s reads %s", (code, text) => {
    expect(downloadingText(translator(code))).toBe(text);
  });
});
