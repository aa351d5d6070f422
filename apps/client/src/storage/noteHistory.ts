import type * as Y from "yjs";
import {
  AUTO_VERSION_INTERVAL_MS,
  encodeSnapshot,
  lfLineBreaks,
  replaceSharedTextByLines,
  textAtSnapshot,
  undoableEdit,
  VERSION_LIMIT,
  type NoteVersion,
} from "@mivo/core";
import { tr } from "../i18n";
import { followNoteBody } from "./followNoteBody";
import type { LocalStore } from "./localStore";

/** What note history works on: the page's store and the note's derived data. */
export interface NoteHistoryDeps {
  store: Pick<LocalStore, "workspace" | "openNoteBody" | "withNoteBody">;
  putText(noteId: string, text: string): Promise<void>;
  syncNoteMeta(noteId: string, source: string): void;
  /** The clock in milliseconds. */
  now?: () => number;
}

function bodyDoc(md: Y.Text): Y.Doc {
  if (!md.doc) throw new Error(tr("the-note-body-is-not-attached-to-a-document"));
  return md.doc;
}

/** Version marks of note bodies: automatic and named marks, reading and restoring them. */
export function createNoteHistory(deps: NoteHistoryDeps) {
  const { store } = deps;
  const { workspace } = store;
  const now = deps.now ?? (() => Date.now());

  /** Adds a mark of the body's current state; refuses a note that does not exist. */
  function addMark(noteId: string, doc: Y.Doc, label: string | undefined): NoteVersion {
    const mark = workspace.addNoteVersion(noteId, encodeSnapshot(doc), label, VERSION_LIMIT);
    if (!mark) throw new Error(`no note ${noteId}`);
    return mark;
  }

  /** The note's marks, newest first. */
  function listNoteVersions(noteId: string): NoteVersion[] {
    return workspace.noteVersions(noteId).reverse();
  }

  /** Lends the body of an existing note: borrowing a missing note's body would record one for it. */
  function withExistingBody<T>(noteId: string, reader: (md: Y.Text) => T | Promise<T>): Promise<T> {
    if (!workspace.getNote(noteId)) return Promise.reject(new Error(`no note ${noteId}`));
    return store.withNoteBody(noteId, reader);
  }

  /** Sets a mark now, whatever the interval; a blank label means an unnamed mark. */
  function saveNoteVersion(noteId: string, label?: string): Promise<NoteVersion> {
    return withExistingBody(noteId, (md) =>
      addMark(noteId, bodyDoc(md), label?.trim() || undefined),
    );
  }

  /**
   * A mark's text with "\n" line breaks only: a mark taken before the note's text was evened can
   * hold "\r\n" or "\r", and restored into an open editor every later edit would land off its
   * place.
   */
  function markText(doc: Y.Doc, version: NoteVersion): string {
    return lfLineBreaks(textAtSnapshot(doc, version.snapshot));
  }

  /** The note's Markdown text now, with "\n" line breaks as its marks are read. */
  function readNoteText(noteId: string): Promise<string> {
    return withExistingBody(noteId, (md) => lfLineBreaks(md.toString()));
  }

  /** The note's Markdown text at a mark. */
  function readNoteVersionText(noteId: string, version: NoteVersion): Promise<string> {
    return withExistingBody(noteId, (md) => markText(bodyDoc(md), version));
  }

  /**
   * Makes the note's text equal to a mark's text by small edits in one transaction, after marking
   * the current state "Before restore" so that the restore itself can be undone. Lines both texts
   * hold are left alone: an edit made in them meanwhile on another device stays in place.
   */
  async function restoreNoteVersion(noteId: string, version: NoteVersion): Promise<void> {
    await withExistingBody(noteId, async (md) => {
      const doc = bodyDoc(md);
      // Read first: a mark that cannot be rebuilt must change nothing, not even add a mark.
      const text = markText(doc, version);
      addMark(noteId, doc, tr("before-restore"));
      // Undo in an editor open on the note takes the restore back, not what came before it.
      undoableEdit(doc, () => replaceSharedTextByLines(md, text));
      deps.syncNoteMeta(noteId, text);
      await deps.putText(noteId, text);
    });
  }

  /**
   * Sets automatic marks while a note is open: at most one a minute after a real edit, and one
   * when stopped. Returns the stop function.
   */
  function watchNoteForVersions(noteId: string): () => void {
    // The text watched: the body's, once loaded; a body a merge replaced is watched again once
    // its replacement has loaded, as one visit.
    let md: Y.Text | null = null;
    let lastMarkAt = now();
    let lastText = "";
    let timer: ReturnType<typeof setTimeout> | null = null;
    let stopped = false;

    const attempt = () => {
      if (!md?.doc) return;
      const text = md.toString();
      if (text === lastText) return;
      lastMarkAt = now();
      lastText = text;
      try {
        addMark(noteId, md.doc, undefined);
      } catch {
        // The note was purged while open: there is nothing to mark any more.
      }
    };
    const onChange = () => {
      const elapsed = now() - lastMarkAt;
      if (elapsed >= AUTO_VERSION_INTERVAL_MS) {
        if (timer !== null) clearTimeout(timer);
        timer = null;
        attempt();
      } else if (timer === null) {
        timer = setTimeout(() => {
          timer = null;
          attempt();
        }, AUTO_VERSION_INTERVAL_MS - elapsed);
      }
    };

    const unfollow = followNoteBody(store.openNoteBody, noteId, (body) => {
      let current = true;
      body.loaded.then(
        () => {
          if (!current || stopped) return;
          if (md === null) {
            // The loaded text is where the history of this visit starts; loading is not an edit.
            lastMarkAt = now();
            lastText = body.md.toString();
          } else {
            md.unobserve(onChange);
          }
          md = body.md;
          md.observe(onChange);
        },
        () => {},
      );
      return () => {
        current = false;
      };
    });

    return () => {
      if (stopped) return;
      stopped = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      // The last mark is taken before the body is let go.
      if (md) {
        attempt();
        md.unobserve(onChange);
      }
      unfollow();
    };
  }

  return {
    listNoteVersions,
    saveNoteVersion,
    readNoteText,
    readNoteVersionText,
    restoreNoteVersion,
    watchNoteForVersions,
  };
}

/** The note history of one page. */
export type NoteHistory = ReturnType<typeof createNoteHistory>;
