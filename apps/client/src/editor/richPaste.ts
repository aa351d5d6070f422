// Text copied from a web page or a word processor carries layout leftovers in its plain form.
import { EditorView } from "@codemirror/view";

// Letters can come in two forms that look the same: "й" as one character or as "и" and a mark
// (text from PDF viewers and some systems' file names). Typed text is composed, and search, links
// and tags compare characters, so what comes in from elsewhere is composed too.

/** Text from outside in its composed form. */
export const composed = (text: string): string => text.normalize("NFC");

/** Pasted and dropped text is composed. */
export const composedClipboard = EditorView.clipboardInputFilter.of(composed);

/** The plain text of a rich clipboard, with its line ends and blank runs tidied. */
export function normalizeRichClipboardText(text: string): string {
  return composed(text)
    .replace(/\r\n?/g, "\n")
    .replace(/[\u00a0\u200b\ufeff]+(?=\n|$)/g, "")
    .replace(/\n[ \t]+(?=\n)/g, "\n")
    .replace(/\n{3,}/g, "\n\n");
}

/** The paste handler: a rich clipboard's plain text goes in normalised; plain clipboards as they are. */
export const richClipboardExtension = EditorView.domEventHandlers({
  paste(event, view) {
    const data = event.clipboardData;
    if (!data || !data.types.includes("text/html")) return false;
    const plain = data.getData("text/plain");
    const clean = normalizeRichClipboardText(plain);
    if (clean === plain) return false;
    event.preventDefault();
    view.dispatch(view.state.replaceSelection(clean), {
      userEvent: "input.paste",
      scrollIntoView: true,
    });
    return true;
  },
});
