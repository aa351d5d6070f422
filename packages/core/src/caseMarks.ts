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
  for (let i = 0; i < text.length; ) {
    if (text.charCodeAt(i) === folded.charCodeAt(i)) {
      i++;
      continue;
    }
    let end = i + 1;
    while (
      end < text.length &&
      end - i < MAX_RUN &&
      text.charCodeAt(end) !== folded.charCodeAt(end)
    ) {
      end++;
    }
    parts.push(String.fromCharCode(i >>> 16, i & 0xffff, end - i), text.slice(i, end));
    i = end;
  }
  return parts.join("");
}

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
