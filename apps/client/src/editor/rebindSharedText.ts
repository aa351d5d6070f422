import { Compartment, Transaction, type Extension } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { smallestEdit } from "@mivo/core";
import type * as Y from "yjs";

/** Holds the editor's binding to the shared text, so that it can be moved to another one. */
export const sharedTextCompartment = new Compartment();

/**
 * Moves an open editor to another shared text of the same note (the body a merge kept): the
 * editor's text becomes that text by the smallest edit, kept out of the undo history, and then
 * `binding` ties the editor to it. Caret, selection, scroll, folds and undo stay as they were.
 */
export function rebindSharedText(view: EditorView, text: Y.Text, binding: Extension): void {
  // Unbound first: the edit that catches up with the other text must not be written back.
  view.dispatch({ effects: sharedTextCompartment.reconfigure([]) });
  const edit = smallestEdit(view.state.doc.toString(), text.toString());
  if (edit) {
    view.dispatch({
      changes: { from: edit.from, to: edit.from + edit.deleteLength, insert: edit.insert },
      annotations: [Transaction.addToHistory.of(false), Transaction.remote.of(true)],
    });
  }
  view.dispatch({ effects: sharedTextCompartment.reconfigure(binding) });
}
