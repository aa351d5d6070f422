// The one note surface that screens outside the editor address: an editor or a reading view. A
// plain module value: a shared context would re-render the screen whenever the editor is rebuilt.
// The page's screens load this before any editor: what needs the editor's library comes with the
// editor when it registers (see editorSurface), so the first screen does not load that library.
import type { EditorView } from "@codemirror/view";
import type { LineKind } from "./commands";

/** What the editor's module does to its view on behalf of the screens outside it. */
export interface EditorSurfaceActions {
  /** Checkbox or bullet lines on the selection, or a new such line at the end of the text. */
  lines(view: EditorView, kind: LineKind, atEnd: boolean): void;
  /** A block of text on a line of its own at the cursor; focuses. */
  insertBlock(view: EditorView, text: string): void;
  /** The cursor to `offset`, its line at the top of the view; focuses. */
  reveal(view: EditorView, offset: number): void;
}

type Surface =
  | { kind: "editor"; view: EditorView; noteId: string | null; actions: EditorSurfaceActions }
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
 * Registers an editor with its module's actions (or clears the slot): `setActiveEditor` of
 * editorSurface. A pending line action of the same note is applied at the end of its text; one of
 * another note is dropped.
 */
export function registerEditorSurface(
  view: EditorView | null,
  noteId: string | null,
  actions: EditorSurfaceActions,
): void {
  if (!view) {
    if (surface?.kind === "editor") surface = null;
    return;
  }
  surface = { kind: "editor", view, noteId, actions };
  const action = pending;
  pending = null;
  if (action && action.noteId === noteId) {
    actions.lines(view, action.kind, true);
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
  if (surface?.kind === "editor") {
    surface.actions.lines(surface.view, kind, false);
    surface.view.focus();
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

/** Inserts a block of text on a line of its own at the cursor. */
export function requestInsertBlock(text: string, noteId?: string | null): boolean {
  // Asked for one note (text read while the person may have moved on): never into another one.
  if (noteId !== undefined && surface?.noteId !== noteId) return false;
  if (surface?.kind !== "editor") return false;
  surface.actions.insertBlock(surface.view, text);
  return true;
}

/** Outline navigation: the editor's cursor to `offset`, or the reading view's heading to the top. */
export function revealHeading(offset: number, headingIndex: number): boolean {
  if (!surface) return false;
  if (surface.kind === "editor") {
    surface.actions.reveal(surface.view, offset);
    return true;
  }
  const target = surface.element.querySelector(`[data-h="${Math.floor(headingIndex)}"]`);
  target?.scrollIntoView({ block: "start" });
  return true;
}

// Every editor view is made by the editor's module, which hands over how to find a view from its
// element as it loads: no editor can be on the page before that.
let findView: ((element: HTMLElement) => EditorView | null) | null = null;

/** Called once by the editor's module as it loads. */
export function provideEditorViewFinder(find: (element: HTMLElement) => EditorView | null): void {
  findView = find;
}

/** The editor view of `element`: one inside an editor, or one that holds an editor's content. */
export function editorViewOf(element: HTMLElement): EditorView | null {
  if (!element.closest(".cm-editor") && !element.querySelector(".cm-content")) return null;
  if (!findView)
    throw new Error("editorViewOf: an editor is on the page but editorSurface has not loaded");
  return findView(element);
}
