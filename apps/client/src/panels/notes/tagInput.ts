import { tagPathDepth, MAX_TAG_DEPTH } from "@mivo/core";

/** A typed tag made a path: ends trimmed, slash runs made one, one slash cut from each end. */
export function normalizeTagInput(text: string): string {
  return text
    .normalize("NFC")
    .trim()
    .replace(/\/{2,}/g, "/")
    .replace(/^\//, "")
    .replace(/\/$/, "");
}

/** What adding typed text to a note's tags comes to. */
export function tagAddition(
  text: string,
  tags: readonly string[],
): { kind: "none" } | { kind: "too-deep" } | { kind: "add"; tag: string } {
  const tag = normalizeTagInput(text);
  if (!tag || tags.includes(tag)) return { kind: "none" };
  if (tagPathDepth(tag) > MAX_TAG_DEPTH) return { kind: "too-deep" };
  return { kind: "add", tag };
}

/** Known tags that contain the typed text and the note lacks, at most 8. */
export function tagSuggestions(
  known: readonly string[],
  text: string,
  tags: readonly string[],
): string[] {
  const wanted = text.trim().toLowerCase();
  if (!wanted) return [];
  return known.filter((t) => t.toLowerCase().includes(wanted) && !tags.includes(t)).slice(0, 8);
}

/** The highlighted suggestion after Down or Up; -1 is none. */
export function moveHighlight(index: number, count: number, key: "down" | "up"): number {
  if (count === 0) return -1;
  if (key === "down") return index + 1 >= count ? -1 : index + 1;
  return index <= 0 ? count - 1 : index - 1;
}
