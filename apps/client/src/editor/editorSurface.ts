// The active surface's commands that act on an editor: they run only where an editor is open, so
// they come with the editor's module and keep the editor's library off the first screen.
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { nativePaste, readClipboardText, writeClipboardText } from "../host";
import {
  activeEditor,
  provideEditorViewFinder,
  registerEditorSurface,
  type EditorSurfaceActions,
} from "./activeSurface";
import {
  headingLevelAtCursor,
  selectedLineNumbers,
  setHeadingLevel,
  toggleInlineMarkdown,
  transformSelectedLines,
  type InlineAction,
} from "./commands";
import { composed } from "./richPaste";

provideEditorViewFinder((element) => EditorView.findFromDOM(element));

const ACTIONS: EditorSurfaceActions = {
  lines(view, kind, atEnd) {
    transformSelectedLines(view, kind, atEnd);
  },
  insertBlock(view, text) {
    let { from, to } = view.state.selection.main;
    const { doc } = view.state;
    // A cursor at the very start is where an editor just opened puts it, not a place the person
    // chose: a block there would push the title down and rename the note. It goes under the title,
    // the first line that is not blank.
    if (to === 0 && doc.length > 0) {
      let title = doc.line(1);
      while (!title.text.trim() && title.number < doc.lines) title = doc.line(title.number + 1);
      if (!title.text.trim()) title = doc.line(1);
      from = to = title.to < doc.length ? title.to + 1 : title.to;
    }
    const lineStart = doc.lineAt(from).from === from;
    const insert = (lineStart ? "" : "\n") + text + (text.endsWith("\n") ? "" : "\n");
    view.dispatch({
      changes: { from, to, insert },
      selection: EditorSelection.cursor(from + insert.length),
      userEvent: "input",
      scrollIntoView: true,
    });
    view.focus();
  },
  reveal(view, offset) {
    const pos = Math.max(0, Math.min(offset, view.state.doc.length));
    view.dispatch({
      selection: EditorSelection.cursor(pos),
      effects: EditorView.scrollIntoView(pos, { y: "start" }),
    });
    view.focus();
  },
};

/**
 * Registers an editor (or clears the slot). A pending line action of the same note is applied at
 * the end of its text; one of another note is dropped.
 */
export function setActiveEditor(view: EditorView | null, noteId: string | null = null): void {
  registerEditorSurface(view, noteId, ACTIONS);
}

function withEditor(action: (view: EditorView) => void): boolean {
  const view = activeEditor();
  if (!view) return false;
  action(view);
  return true;
}

/** Inline toggle in the active editor. */
export function requestInlineFormat(kind: InlineAction): boolean {
  return withEditor((view) => {
    toggleInlineMarkdown(view, kind);
    view.focus();
  });
}

/** Heading level 0-6 on the selected lines. */
export function requestHeading(level: number): boolean {
  return withEditor((view) => {
    setHeadingLevel(view, level);
    view.focus();
  });
}

/** Heading level at the cursor: 0 → 1 → 2 → 3 → 0. */
export function requestHeadingCycle(): boolean {
  return withEditor((view) => {
    const level = headingLevelAtCursor(view);
    setHeadingLevel(view, level >= 3 ? 0 : level + 1);
    view.focus();
  });
}

/** Selects the whole text and focuses the editor. */
export function requestSelectAll(): boolean {
  return withEditor((view) => {
    view.dispatch({ selection: EditorSelection.range(0, view.state.doc.length) });
    view.focus();
  });
}

/** Copies the main selection when it is not empty; focuses the editor. */
export function requestCopy(): boolean {
  return withEditor((view) => {
    const { from, to } = view.state.selection.main;
    if (from < to) writeClipboardText(view.state.sliceDoc(from, to)).catch(() => {});
    view.focus();
  });
}

/** Copies, then deletes the main selection; a failed write only focuses. */
export function requestCut(): boolean {
  return withEditor((view) => {
    const { from, to } = view.state.selection.main;
    if (from === to) return;
    const text = view.state.sliceDoc(from, to);
    writeClipboardText(text).then(
      () => {
        // The text may have moved while the clipboard answered: delete only what was copied.
        if (view.state.sliceDoc(from, to) === text) {
          view.dispatch({
            changes: { from, to },
            selection: EditorSelection.cursor(from),
            userEvent: "delete.cut",
          });
        }
        view.focus();
      },
      () => view.focus(),
    );
  });
}

/** Pastes through the host, or the clipboard's text in place of the selection. */
export function requestPaste(): boolean {
  return withEditor((view) => {
    view.focus();
    void (async () => {
      if (await nativePaste()) return;
      let text: string;
      try {
        text = await readClipboardText();
      } catch {
        view.focus();
        return;
      }
      view.dispatch(view.state.replaceSelection(composed(text)), {
        userEvent: "input.paste",
        scrollIntoView: true,
      });
      view.focus();
    })();
  });
}

/** Wraps the selection as a Markdown link's label, the cursor ready for the address. */
export function requestMarkdownLink(): boolean {
  return withEditor((view) => {
    const { from, to } = view.state.selection.main;
    const label = view.state.sliceDoc(from, to);
    const insert = `[${label}]()`;
    view.dispatch({
      changes: { from, to, insert },
      selection: EditorSelection.cursor(from + insert.length - 1),
      userEvent: "input",
    });
    view.focus();
  });
}

/** Wraps the selection as a wiki link; the cursor before the closing brackets. */
export function requestWikiLink(): boolean {
  return withEditor((view) => {
    const { from, to } = view.state.selection.main;
    const inner = view.state.sliceDoc(from, to);
    view.dispatch({
      changes: { from, to, insert: `[[${inner}]]` },
      selection: EditorSelection.cursor(from + 2 + inner.length),
      userEvent: "input.type",
    });
    view.focus();
  });
}

/** 0-based numbers of the lines covered by the non-empty selection ranges. */
export function selectedEditorLineNumbers(): Set<number> {
  const view = activeEditor();
  if (!view) return new Set();
  const state = view.state;
  if (state.selection.ranges.every((r) => r.empty)) return new Set();
  const nonEmpty = state.update({
    selection: EditorSelection.create(
      state.selection.ranges.filter((r) => !r.empty),
      0,
    ),
  }).state;
  return new Set(selectedLineNumbers(nonEmpty).map((n) => n - 1));
}

const TASK_LINE = /^[ \t]*[-*+]\s+\[[ xX]\](?:\s|$)/;

/** Whether the selection holds a checkbox line. */
export function selectedEditorHasMarkdownTasks(): boolean {
  const view = activeEditor();
  if (!view) return false;
  for (const n of selectedEditorLineNumbers()) {
    if (TASK_LINE.test(view.state.doc.line(n + 1).text)) return true;
  }
  return false;
}
