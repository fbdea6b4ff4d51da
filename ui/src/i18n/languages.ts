// The page's interface languages and how one is picked when the page loads.

export interface Language {
  code: string;
  name: string;
}

/** Codes are the page's own: Czech is "cz" and Greek "gr". */
export const LANGUAGES: readonly Language[] = [
  { code: "cz", name: "Čeština" },
  { code: "de", name: "Deutsch" },
  { code: "en", name: "English" },
  { code: "es", name: "Español" },
  { code: "fr", name: "Français" },
  { code: "gr", name: "Ελληνικά" },
  { code: "hu", name: "Magyar" },
  { code: "it", name: "Italiano" },
  { code: "pl", name: "Polski" },
  { code: "pt", name: "Português" },
  { code: "ro", name: "Română" },
  { code: "tr", name: "Türkçe" },
];

export const STORAGE_KEY = "app_lang";

const CODES = LANGUAGES.map((language) => language.code);
const TAG_TO_CODE: Record<string, string> = { cs: "cz", el: "gr" };

const isCode = (value: string | null | undefined): value is string => !!value && CODES.includes(value);

export interface LanguageSources {
  storage?: Pick<Storage, "getItem"> | null;
  languages?: readonly string[];
  language?: string;
}

function storedChoice(storage: Pick<Storage, "getItem"> | null | undefined): string | null {
  try {
    return storage?.getItem(STORAGE_KEY) ?? null;
  } catch {
    return null; // storage refused to this page
  }
}

function defaultSources(): LanguageSources {
  let storage: Storage | null = null;
  try {
    storage = window.localStorage;
  } catch {
    storage = null;
  }
  return { storage, languages: navigator.languages, language: navigator.language };
}

/** The stored choice when valid, else the first supported preferred language of the web view, else "en". */
export function detectLanguage(sources: LanguageSources = defaultSources()): string {
  const stored = storedChoice(sources.storage);
  if (isCode(stored)) return stored;

  const preferred = sources.languages && sources.languages.length > 0 ? sources.languages : [sources.language || "en"];
  for (const tag of preferred) {
    const base = tag.toLowerCase().split("-")[0];
    const code = TAG_TO_CODE[base] ?? base;
    if (isCode(code)) return code;
  }
  return "en";
}

/** Remembers the user's explicit choice for the next loads. */
export function storeLanguage(code: string): void {
  try {
    window.localStorage.setItem(STORAGE_KEY, code);
  } catch {
    // storage refused to this page: the choice lasts for this load only
  }
}
