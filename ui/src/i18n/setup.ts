// Sets up the translation instance once, before the page is first drawn.
import i18next, { type i18n, type InitOptions } from "i18next";
import { initReactI18next } from "react-i18next";
import { detectLanguage } from "./languages";
import cz from "./locales/cz.json";
import de from "./locales/de.json";
import en from "./locales/en.json";
import es from "./locales/es.json";
import fr from "./locales/fr.json";
import gr from "./locales/gr.json";
import hu from "./locales/hu.json";
import it from "./locales/it.json";
import pl from "./locales/pl.json";
import pt from "./locales/pt.json";
import ro from "./locales/ro.json";
import tr from "./locales/tr.json";

export const TABLES = { cz, de, en, es, fr, gr, hu, it, pl, pt, ro, tr };

export function translationOptions(language: string): InitOptions {
  const resources = Object.fromEntries(
    Object.entries(TABLES).map(([code, table]) => [code, { translation: table }]),
  );
  return { resources, lng: language, fallbackLng: "en", interpolation: { escapeValue: false }, initAsync: false };
}

export function setupTranslations(language: string = detectLanguage()): i18n {
  void i18next.use(initReactI18next).init(translationOptions(language));
  return i18next;
}
