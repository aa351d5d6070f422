// Typewriter scrolling: the cursor's line stays in the middle of the editor.
import { Compartment, type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

/** The reconfigurable slot of typewriter scrolling. */
export const typewriterCompartment = new Compartment();

/** Centres the main cursor's line (outside any update). */
export function centreCursorLine(view: EditorView): void {
  const head = view.state.selection.main.head;
  view.dispatch({ effects: EditorView.scrollIntoView(head, { y: "center" }) });
}

const centring = ViewPlugin.fromClass(
  class {
    frame = 0;
    constructor(readonly view: EditorView) {
      this.schedule();
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.selectionSet) this.schedule();
    }
    // One scroll per frame, dispatched after the update that asked for it: it only moves the
    // viewport, so it cannot ask again.
    schedule() {
      if (this.frame || typeof requestAnimationFrame !== "function") return;
      this.frame = requestAnimationFrame(() => {
        this.frame = 0;
        centreCursorLine(this.view);
      });
    }
    destroy() {
      if (this.frame) cancelAnimationFrame(this.frame);
    }
  },
);

// Made once: a theme made anew is a new style sheet module, and a slot given new content is a
// reconfiguration of the whole editor.
const TYPEWRITER_ON: Extension = [
  EditorView.editorAttributes.of({ class: "cm-typewriter" }),
  EditorView.theme({ ".cm-scroller": { paddingTop: "45vh", paddingBottom: "50vh" } }),
  centring,
];
const TYPEWRITER_OFF: Extension = [];

/** The content of the typewriter slot: nothing when off. */
export function typewriterExtension(on: boolean): Extension {
  return on ? TYPEWRITER_ON : TYPEWRITER_OFF;
}
