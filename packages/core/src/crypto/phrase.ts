import { RECOVERY_WORDS } from "./recoveryWords";

/** Words in a recovery phrase: 12 words of 8 bits each. */
export const PHRASE_LENGTH = 12;

const KNOWN_WORDS: ReadonlySet<string> = new Set(RECOVERY_WORDS);

// Any white space, hyphen-minus and U+2010–U+2015 (the dashes keyboards and autocorrect produce).
const SEPARATORS = /[\s\u2010-\u2015-]+/u;

function splitPhrase(typed: string): string[] {
  return typed
    .toLowerCase()
    .split(SEPARATORS)
    .filter((piece) => piece !== "");
}

/** A fresh phrase of twelve words from secure random bytes, joined by single spaces. */
export function createRecoveryPhrase(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(PHRASE_LENGTH));
  return Array.from(bytes, (b) => RECOVERY_WORDS[b]!).join(" ");
}

/** The typed phrase as twelve lower-case words joined by single spaces, or null when it is not one. */
export function normalisePhrase(typed: string): string | null {
  const pieces = splitPhrase(typed);
  if (pieces.length !== PHRASE_LENGTH) return null;
  if (!pieces.every((piece) => KNOWN_WORDS.has(piece))) return null;
  return pieces.join(" ");
}

/** The typed words that are not in the word list, in typed order, repeats kept. */
export function unknownPhraseWords(typed: string): string[] {
  return splitPhrase(typed).filter((piece) => !KNOWN_WORDS.has(piece));
}
