import type * as Y from "yjs";

/**
 * Makes every line break of a note's text a "\n", and gives the text as it then stands. The editor
 * counts "\r\n" and "\r" as one character where the text holds one or two, so from the first of
 * them on every edit would land off its place. Texts imported before files were read this way can
 * still hold them.
 */
export function evenLineBreaks(text: Y.Text): string {
  const source = text.toString();
  if (!source.includes("\r")) return source;
  const doc = text.doc;
  const mend = () => {
    // From the end, so that the places still to mend do not move.
    for (let at = source.length - 1; at >= 0; at--) {
      if (source[at] !== "\r") continue;
      text.delete(at, 1);
      if (source[at + 1] !== "\n") text.insert(at, "\n");
    }
  };
  if (doc) doc.transact(mend);
  else mend();
  return text.toString();
}
