// A text held once, case-folded, beside what folding changed in it: the folded form serves the
// search and the marks give the text back. Most texts differ from their fold in a few capitals,
// so the marks are a small fraction of a second copy.
//
// The marks are runs, one after another: the run's position in two code units (high, low), its
// length in one, then the text's own code units there.

const MAX_RUN = 0xffff;

/** What `text` has where `folded`, a fold of the same length, differs from it; "" when nothing. */
export function caseMarks(text: string, folded: string): string {
  if (text.length !== folded.length) {
    throw new Error(`a fold of ${folded.length} code units does not mark a text of ${text.length}`);
  }
  if (text === folded) return "";
  const parts: string[] = [];
  markStretch(text, folded, 0, text.length, parts);
  return parts.join("");
}

// Below this many units a stretch is compared unit by unit.
const SHORT = 64;

// Halves a differing stretch until the halves are short: most texts differ from their fold in a few
// places, and the engine compares two long equal slices far faster than a loop over their units.
function markStretch(text: string, folded: string, from: number, to: number, parts: string[]) {
  if (to - from > SHORT) {
    if (text.slice(from, to) === folded.slice(from, to)) return;
    const middle = (from + to) >>> 1;
    markStretch(text, folded, from, middle, parts);
    markStretch(text, folded, middle, to, parts);
    return;
  }
  for (let i = from; i < to; ) {
    if (text.charCodeAt(i) === folded.charCodeAt(i)) {
      i++;
      continue;
    }
    let end = i + 1;
    while (end < to && text.charCodeAt(end) !== folded.charCodeAt(end)) end++;
    const last = parts.length - 2;
    // A run cut by a halving goes on in the run before it.
    if (last >= 0 && runEnd(parts[last]!) === i && parts[last + 1]!.length + end - i <= MAX_RUN) {
      parts[last] = runHead(i - parts[last + 1]!.length, parts[last + 1]!.length + end - i);
      parts[last + 1] += text.slice(i, end);
    } else {
      parts.push(runHead(i, end - i), text.slice(i, end));
    }
    i = end;
  }
}

const runHead = (at: number, length: number) => String.fromCharCode(at >>> 16, at & 0xffff, length);

const runEnd = (head: string) =>
  head.charCodeAt(0) * 0x10000 + head.charCodeAt(1) + head.charCodeAt(2);

/** The text that `caseMarks(text, folded)` was taken from. */
export function unfoldCase(folded: string, marks: string): string {
  if (marks === "") return folded;
  const parts: string[] = [];
  let from = 0;
  for (let at = 0; at < marks.length; ) {
    const position = marks.charCodeAt(at) * 0x10000 + marks.charCodeAt(at + 1);
    const length = marks.charCodeAt(at + 2);
    parts.push(folded.slice(from, position), marks.slice(at + 3, at + 3 + length));
    from = position + length;
    at += 3 + length;
  }
  parts.push(folded.slice(from));
  return parts.join("");
}
