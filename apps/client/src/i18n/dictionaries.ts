import { EN, type TranslationKey } from "./en";
import { KK_CYRL } from "./kk-cyrl";
import type { Language } from "./language";
import { qslText } from "./qsl";
import { RU } from "./ru";

// Each entry is transliterated when first read: doing them all as the page's code loads costs every
// start tens of milliseconds, in any language.
function transliterate(source: Record<TranslationKey, string>): Record<TranslationKey, string> {
  const out = {} as Record<TranslationKey, string>;
  const settle = (key: TranslationKey, value: string) =>
    Object.defineProperty(out, key, {
      value,
      writable: true,
      enumerable: true,
      configurable: true,
    });
  for (const key of Object.keys(source) as TranslationKey[]) {
    Object.defineProperty(out, key, {
      get: () => {
        const value = qslText(source[key]);
        settle(key, value);
        return value;
      },
      set: (value: string) => settle(key, value),
      enumerable: true,
      configurable: true,
    });
  }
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
