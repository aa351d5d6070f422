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

/** Count texts whose wording changes for exactly one, beside the key of that wording. */
const SINGULAR = {
  "value-cards": "value-card",
  "value-answers": "value-answer",
  "value-decks": "value-deck",
  "value-days-left": "value-day-left",
  "markdown-folder-saved-value": "markdown-folder-saved-value-file",
} as const satisfies Partial<Record<TranslationKey, TranslationKey>>;

/** A key whose text holds `{count}` and has a wording of its own for one. */
export type CountKey = keyof typeof SINGULAR;

/** The text of a count: "1 card", "2 cards"; languages that need no such change keep one wording. */
export function trCount(key: CountKey, count: number): string {
  return tr(count === 1 ? SINGULAR[key] : key, { count });
}
