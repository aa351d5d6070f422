import { describe, expect, it } from "vitest";
import {
  createRecoveryPhrase,
  normalisePhrase,
  PHRASE_LENGTH,
  RECOVERY_WORDS,
  unknownPhraseWords,
} from "@mivo/core";

const PHRASE = "able cake chalk cube entry frame heat keep lock lion ice harbor";

describe("recovery word list", () => {
  it("holds 256 distinct lower-case words of 3 to 6 letters in alphabetical order", () => {
    expect(RECOVERY_WORDS).toHaveLength(256);
    expect(new Set(RECOVERY_WORDS).size).toBe(256);
    for (const word of RECOVERY_WORDS) expect(word).toMatch(/^[a-z]{3,6}$/);
    expect([...RECOVERY_WORDS].sort()).toEqual(RECOVERY_WORDS);
  });

  it.each([
    [0, "able"],
    [31, "blue"],
    [32, "boat"],
    [127, "edge"],
    [128, "entry"],
    [190, "hawk"],
    [255, "lock"],
  ])("stands for byte %d with %s", (index, word) => {
    expect(RECOVERY_WORDS[index]).toBe(word);
  });
});

describe("recovery phrase", () => {
  it("creates twelve listed words that normalise to themselves", () => {
    const phrase = createRecoveryPhrase();
    const words = phrase.split(" ");
    expect(words).toHaveLength(PHRASE_LENGTH);
    for (const word of words) expect(RECOVERY_WORDS).toContain(word);
    expect(normalisePhrase(phrase)).toBe(phrase);
  });

  it.each([
    ["capitals", "ABLE Cake chalk cube entry frame heat keep lock lion ice Harbor"],
    ["em dash", "able—cake chalk cube entry frame heat keep lock lion ice harbor"],
    ["spaced em dash", "able — cake chalk cube entry frame heat keep lock lion ice harbor"],
    ["double spaces", "able  cake chalk   cube entry frame heat keep lock lion ice harbor"],
    ["hyphens", "able-cake-chalk cube entry frame heat keep lock lion ice harbor"],
    [
      "U+2010 to U+2015",
      "able\u2010cake\u2011chalk\u2012cube\u2013entry\u2014frame\u2015heat keep lock lion ice harbor",
    ],
    [
      "lines, tabs and outer space",
      "  able cake chalk\ncube\tentry frame\r\nheat keep lock lion ice harbor \n",
    ],
  ])("normalises a phrase typed with %s", (_, typed) => {
    expect(normalisePhrase(typed)).toBe(PHRASE);
  });

  it("allows a repeated word", () => {
    const repeated = Array(12).fill("able").join(" ");
    expect(normalisePhrase(repeated)).toBe(repeated);
  });

  it.each([
    ["eleven words", "able cake chalk cube entry frame heat keep lock lion ice"],
    ["thirteen words", `${PHRASE} able`],
    ["a word outside the list", "able cake chalk cube entry frame heat keep lock lion ice harbour"],
    [
      "an underscore between words",
      "able_cake chalk cube entry frame heat keep lock lion ice harbor",
    ],
    ["nothing", ""],
  ])("gives null for %s", (_, typed) => {
    expect(normalisePhrase(typed)).toBeNull();
  });

  it("lists the typed words outside the list in typed order, repeats kept", () => {
    expect(unknownPhraseWords("Able zebra cake—Zebra harbour  chalk")).toEqual([
      "zebra",
      "zebra",
      "harbour",
    ]);
    expect(unknownPhraseWords(PHRASE)).toEqual([]);
  });
});
