import { EN, type TranslationKey } from "./en";
import { KK_CYRL } from "./kk-cyrl";
import type { Language } from "./language";
import { qslText } from "./qsl";
import { RU } from "./ru";

function transliterate(source: Record<TranslationKey, string>): Record<TranslationKey, string> {
  const out = {} as Record<TranslationKey, string>;
  for (const key of Object.keys(source) as TranslationKey[]) out[key] = qslText(source[key]);
  return out;
}

/** Kazakh in Latin script, derived once from the Cyrillic dictionary; never edited by hand. */
export const KK_LATN: Record<TranslationKey, string> = transliterate(KK_CYRL);

/** Every language's dictionary, so that checks can compare their keys. */
export const DICTIONARIES: Readonly<Record<Language, Readonly<Record<TranslationKey, string>>>> = {
  en: EN,
  ru: RU,
  "kk-Cyrl": KK_CYRL,
  "kk-Latn": KK_LATN,
};
