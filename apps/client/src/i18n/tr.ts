import { EN, type TranslationKey } from "./en";
import { DICTIONARIES } from "./dictionaries";
import { readLanguage } from "./language";
import { qslText } from "./qsl";

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/** The text of a key in the current language, with its `{name}` placeholders filled in. */
export function tr(source: TranslationKey, values?: Record<string, string | number>): string {
  const language = readLanguage();
  const own: Readonly<Record<string, string>> = DICTIONARIES[language];
  const english: Readonly<Record<string, string>> = EN;
  let text: string;
  if (Object.hasOwn(own, source)) text = own[source]!;
  else {
    text = Object.hasOwn(english, source) ? english[source]! : source;
    // Kazakh Latin entries are transliterated already; only a fallback still needs it.
    if (language === "kk-Latn") text = qslText(text);
  }
  if (!values) return text;
  // One pass with a function replacer: inserted values are never scanned again, and `$&` stays literal.
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  );
}
