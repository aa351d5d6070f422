import { afterEach, describe, expect, it } from "vitest";
import {
  EN,
  KK_CYRL,
  KK_LATN,
  RU,
  tr,
  trCount,
  writeLanguage,
  type TranslationKey,
} from "../src/i18n";

type Mutable = Record<string, string>;
const undo: Array<() => void> = [];

// Edits one entry of a dictionary for one test (delete when text is undefined).
function setEntry(dictionary: Record<TranslationKey, string>, key: TranslationKey, text?: string) {
  const d = dictionary as Mutable;
  const had = Object.hasOwn(d, key);
  const old = d[key];
  if (text === undefined) delete d[key];
  else d[key] = text;
  undo.push(() => {
    if (had) d[key] = old!;
    else delete d[key];
  });
}

afterEach(() => {
  while (undo.length) undo.pop()!();
  writeLanguage("en");
});

describe("tr", () => {
  it.each([
    ["characters-value-of-value", { count: 3, limit: 200 }, "3 of 200 characters"],
    ["delete-value-2", { name: "Inbox" }, "Delete “Inbox”?"],
    ["delete-value-2", undefined, "Delete “{name}”?"],
    ["delete-value-2", { other: "x" }, "Delete “{name}”?"],
    ["characters-value-of-value", { count: 1 }, "1 of {limit} characters"],
    ["delete-value-2", { name: "{name}" }, "Delete “{name}”?"],
    ["characters-value-of-value", { count: "{limit}", limit: 5 }, "{limit} of 5 characters"],
    ["delete-value-2", { name: "$& $1 $$ $`" }, "Delete “$& $1 $$ $`”?"],
    ["open-2", undefined, " — open"],
  ] as const)("%s with %j", (key, values, expected) => {
    expect(tr(key, values)).toBe(expected);
  });

  it("fills a placeholder repeated in one text every time", () => {
    expect(tr("this-will-make-value", { label: "Day", count: 3 })).toBe(
      "This will make: Day 1 … Day 3",
    );
  });

  it("falls back from the current language to English, then to the key", () => {
    writeLanguage("ru");
    setEntry(RU, "confirm", "Подтвердить");
    expect(tr("confirm")).toBe("Подтвердить");
    setEntry(RU, "confirm");
    expect(tr("confirm")).toBe("Confirm");
    setEntry(EN, "confirm");
    expect(tr("confirm")).toBe("confirm");
  });

  it("returns a present but empty entry as empty", () => {
    writeLanguage("ru");
    setEntry(RU, "confirm", "");
    expect(tr("confirm")).toBe("");
  });

  it("never reads inherited properties as entries", () => {
    expect(tr("constructor" as TranslationKey)).toBe("constructor");
    expect(tr("toString" as TranslationKey)).toBe("toString");
  });

  it("transliterates a Kazakh Latin fallback but never the values", () => {
    writeLanguage("kk-Latn");
    setEntry(KK_LATN, "bytes-short");
    setEntry(EN, "bytes-short", "Б");
    expect(tr("bytes-short")).toBe("B");
    setEntry(KK_LATN, "delete-value-2", "«{name}» joiu kerek pe?");
    expect(tr("delete-value-2", { name: "Жыл тег" })).toBe("«Жыл тег» joiu kerek pe?");
  });

  it("uses the Kazakh Cyrillic text in kk-Cyrl and its transliteration in kk-Latn", () => {
    setEntry(KK_CYRL, "interface-language", "Интерфейс тілі");
    setEntry(KK_LATN, "interface-language", "Interfeis tili");
    writeLanguage("kk-Cyrl");
    expect(tr("interface-language")).toBe("Интерфейс тілі");
    writeLanguage("kk-Latn");
    expect(tr("interface-language")).toBe("Interfeis tili");
  });
});

describe("trCount", () => {
  it.each([
    ["en", "value-cards", [0, 1, 2, 21], ["0 cards", "1 card", "2 cards", "21 cards"]],
    ["en", "value-decks", [1, 11], ["1 deck", "11 decks"]],
    ["en", "value-answers", [1, 3], ["1 answer", "3 answers"]],
    ["en", "value-days-left", [1, 30], ["1 day left", "30 days left"]],
    [
      "en",
      "markdown-folder-saved-value",
      [1, 2],
      ["Markdown folder saved: 1 file", "Markdown folder saved: 2 files"],
    ],
    ["ru", "value-cards", [1, 5], ["Карточек: 1", "Карточек: 5"]],
    ["kk-Cyrl", "value-decks", [1, 5], ["1 топтама", "5 топтама"]],
    ["kk-Latn", "value-cards", [1], ["1 kartochka"]],
  ] as const)("%s %s", (language, key, counts, expected) => {
    writeLanguage(language);
    expect(counts.map((n) => trCount(key, n))).toEqual(expected);
  });
});
