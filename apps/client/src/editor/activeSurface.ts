// The one note surface that screens outside the editor address: an editor or a reading view. A
// plain module value: a shared context would re-render the screen whenever the editor is rebuilt.
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { nativePaste, readClipboardText, writeClipboardText } from "../host";
import { composed } from "./richPaste";
import {
  selectedLineNumbers,
  setHeadingLevel,
  headingLevelAtCursor,
  toggleInlineMarkdown,
  transformSelectedLines,
  type InlineAction,
  type LineKind,
} from "./commands";

type Surface =
  | { kind: "editor"; view: EditorView; noteId: string | null }
  | { kind: "reading"; element: HTMLElement; noteId: string | null }
  | null;

let surface: Surface = null;
// A checkbox or bullet line asked for while no editor was active: it belongs to one note only.
let pending: { kind: LineKind; noteId: string | null } | null = null;

/** The note the active editor or reading view shows, if one is registered. */
export function activeNoteId(): string | null {
  return surface?.noteId ?? null;
}

/** The active editor, if one is registered. */
export function activeEditor(): EditorView | null {
  return surface?.kind === "editor" ? surface.view : null;
}

/**
 * Registers an editor (or clears the slot). A pending line action of the same note is applied at
 * the end of its text; one of another note is dropped.
 */
export function setActiveEditor(view: EditorView | null, noteId: string | null = null): void {
  if (!view) {
    if (surface?.kind === "editor") surface = null;
    return;
  }
  surface = { kind: "editor", view, noteId };
  const action = pending;
  pending = null;
  if (action && action.noteId === noteId) {
    transformSelectedLines(view, action.kind, true);
    view.focus();
  }
}

/** Registers the reading view's element (or clears the slot). */
export function setActiveReadingView(
  element: HTMLElement | null,
  noteId: string | null = null,
): void {
  if (!element) {
    if (surface?.kind === "reading") surface = null;
    return;
  }
  if (pending && pending.noteId !== noteId) pending = null;
  surface = { kind: "reading", element, noteId };
}

/** Drops whatever is registered, and any pending line action (for tests and space changes). */
export function resetActiveSurface(): void {
  surface = null;
  pending = null;
}

function lineRequest(kind: LineKind, noteId?: string): boolean {
  const view = activeEditor();
  if (view) {
    transformSelectedLines(view, kind);
    view.focus();
    return true;
  }
  pending = { kind, noteId: noteId ?? surface?.noteId ?? null };
  return false;
}

/** Checkbox lines in the editor; otherwise remembers the action for the note's next editor. */
export function requestTaskCheckbox(noteId?: string): boolean {
  return lineRequest("checkbox", noteId);
}

/** Bullet lines in the editor; otherwise remembers the action for the note's next editor. */
export function requestBulletList(noteId?: string): boolean {
  return lineRequest("list", noteId);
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

/** Inserts a block of text on a line of its own at the cursor. */
export function requestInsertBlock(text: string, noteId?: string | null): boolean {
  // Asked for one note (text read while the person may have moved on): never into another one.
  if (noteId !== undefined && surface?.noteId !== noteId) return false;
  return withEditor((view) => {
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

/** Outline navigation: the editor's cursor to `offset`, or the reading view's heading to the top. */
export function revealHeading(offset: number, headingIndex: number): boolean {
  if (!surface) return false;
  if (surface.kind === "editor") {
    const view = surface.view;
    const pos = Math.max(0, Math.min(offset, view.state.doc.length));
    view.dispatch({
      selection: EditorSelection.cursor(pos),
      effects: EditorView.scrollIntoView(pos, { y: "start" }),
    });
    view.focus();
    return true;
  }
  const target = surface.element.querySelector(`[data-h="${Math.floor(headingIndex)}"]`);
  target?.scrollIntoView({ block: "start" });
  return true;
}
