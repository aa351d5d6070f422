export type Language = "en" | "ru" | "kk-Cyrl" | "kk-Latn";

/** The languages in the order of the language menu. */
export const LANGUAGES: readonly Language[] = ["en", "kk-Cyrl", "kk-Latn", "ru"];

/** Each language's own name, shown whatever the current language is. */
export const LANGUAGE_LABELS: Readonly<Record<Language, string>> = {
  en: "English",
  ru: "Русский",
  "kk-Cyrl": "Қазақша",
  "kk-Latn": "Qazaqsha",
};

/** The local-storage key of the device's choice. */
export const LANGUAGE_KEY = "mivo:language";

/** True when the value names one of the interface languages. */
export function isLanguage(value: unknown): value is Language {
  return typeof value === "string" && (LANGUAGES as readonly string[]).includes(value);
}

// Reading local storage can throw (blocked site data), so every failure reads as English.
function readStoredLanguage(): Language {
  try {
    const stored = globalThis.localStorage?.getItem(LANGUAGE_KEY);
    return isLanguage(stored) ? stored : "en";
  } catch {
    return "en";
  }
}

function applyRootLang(language: Language): void {
  if (typeof document !== "undefined")
    document.documentElement.setAttribute("lang", localeTag(language));
}

let current: Language = readStoredLanguage();
const listeners = new Set<(language: Language) => void>();
applyRootLang(current);

/** The BCP 47 tag for every date, time and number format of the interface. */
export function localeTag(language: Language = current): string {
  switch (language) {
    case "kk-Cyrl":
      return "kk-Cyrl-KZ";
    case "kk-Latn":
      return "kk-Latn-KZ";
    case "ru":
      return "ru-RU";
    default:
      return "en-US";
  }
}

/** The current interface language. */
export function readLanguage(): Language {
  return current;
}

/** Switches the interface language, stores the choice on this device and notifies listeners. */
export function writeLanguage(next: Language): void {
  if (!isLanguage(next)) throw new Error(`Unknown interface language: ${String(next)}`);
  if (next === current) return;
  current = next;
  // A storage that refuses the write must not keep the person in the old language for this session.
  try {
    globalThis.localStorage?.setItem(LANGUAGE_KEY, next);
  } catch {
    // the choice holds until the next load
  }
  applyRootLang(next);
  for (const listener of [...listeners]) listener(next);
}

/** Adds a listener called after every change of language; returns its removal. */
export function subscribeLanguage(listener: (language: Language) => void): () => void {
  const entry = (language: Language) => listener(language);
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}
