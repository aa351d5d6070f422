import { describe, expect, it } from "vitest";
import {
  DICTIONARIES,
  EN,
  KK_CYRL,
  KK_LATN,
  LANGUAGES,
  qslText,
  type TranslationKey,
} from "../src/i18n";

const KEYS = Object.keys(EN) as TranslationKey[];
const SLUG = /^[a-z0-9]+(-[a-z0-9]+)*$/;

function placeholders(text: string): string[] {
  return [...new Set([...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]!))].sort();
}

describe("dictionaries", () => {
  it("English holds the 880 keys, each a slug", () => {
    expect(KEYS).toHaveLength(880);
    expect(KEYS.filter((key) => !SLUG.test(key))).toEqual([]);
  });

  it.each(LANGUAGES)("%s carries exactly the keys of English", (language) => {
    const keys = Object.keys(DICTIONARIES[language]);
    expect(keys.filter((key) => !(key in EN))).toEqual([]);
    expect(KEYS.filter((key) => !Object.hasOwn(DICTIONARIES[language], key))).toEqual([]);
  });

  it.each(LANGUAGES)("%s keeps the placeholders of English in every text", (language) => {
    const dictionary = DICTIONARIES[language];
    const wrong = KEYS.filter(
      (key) => placeholders(dictionary[key]).join() !== placeholders(EN[key]).join(),
    );
    expect(wrong).toEqual([]);
  });

  it.each(LANGUAGES)("%s has no empty text", (language) => {
    expect(KEYS.filter((key) => DICTIONARIES[language][key].trim() === "")).toEqual([]);
  });

  it.each(LANGUAGES)("%s keeps the leading space of the appended fragment", (language) => {
    expect(DICTIONARIES[language]["open-2"]).toMatch(/^\s/);
  });

  it("derives Kazakh Latin from Kazakh Cyrillic, and transliterating it again changes nothing", () => {
    for (const key of KEYS) {
      expect(KK_LATN[key]).toBe(qslText(KK_CYRL[key]));
      expect(qslText(KK_LATN[key])).toBe(KK_LATN[key]);
    }
  });

  it("leaves no Cyrillic letter in Kazakh Latin", () => {
    expect(KEYS.filter((key) => /[\u0400-\u04ff]/.test(KK_LATN[key]))).toEqual([]);
  });

  it.each(["ru", "kk-Cyrl"] as const)("%s quotes with «» wherever it is translated", (language) => {
    const dictionary = DICTIONARIES[language];
    const wrong = KEYS.filter((key) => dictionary[key] !== EN[key] && /[“”]/.test(dictionary[key]));
    expect(wrong).toEqual([]);
  });

  it("has no Kazakh word that the tag rule of the Latin script would mangle", () => {
    // тегін (free), тегіс (even) would read "tagin", "tagis" in Latin; after a tag's name тегін is
    // the tag word itself ("{tag} тегін": the tag, as an object) and reads rightly.
    const wrong = KEYS.filter((key) =>
      /(^|[^\p{L}])тегі[нс]/iu.test(KK_CYRL[key].replace(/\} тегін/g, "}")),
    );
    expect(wrong).toEqual([]);
  });
});
