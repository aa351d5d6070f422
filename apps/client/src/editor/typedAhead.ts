import { useLayoutEffect } from "react";
import { keysBeforePage } from "../host/bridge";

// A person who opens a note types on at once, but its editor may not stand yet: a floating note
// window says "Loading…" while its opener hands over the key and its space opens, and in the main
// window the editor's code may still be on its way or the note's body still being read. With no
// editor, those keys went nowhere, or worse, a blank or Enter pressed once more the "New note"
// button that still had the focus. They are kept here, in order, for that one note, and its
// editor puts them where its caret stands when it first opens, as the start's search field keeps
// what is typed before the live list comes.
//
// Kept are only keys aimed at nothing in particular (the page) or at what opened the note (the
// pressed button, the clicked row); a key aimed at another control is that control's, and what was
// kept stays with its note. Nothing kept is ever given to another note: a note opened before this
// one's editor stands, or an editor whose code could not be loaded, leaves the keys with the note
// they were typed for until its editor does stand. What was kept is dropped only when a key goes
// into a password or PIN field, or into any field before the note's screen stood (a lock screen
// came instead): they may be the first letters of that secret. A person who went on to type into
// another field goes on typing there when the editor stands.

interface Catching {
  noteId: string;
  opener: Element | null;
  /** Whether the note's screen stands (not a lock screen or the window's loading line). */
  shown: boolean;
  /** The field of the note's screen typed into last while the editor was on its way. */
  field: Element | null;
  stop(): void;
}

let catching: Catching | null = null;
const kept = new Map<string, string>();

function editable(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLElement &&
    (target.isContentEditable || target.closest("input, textarea, select") !== null)
  );
}

function secret(target: EventTarget | null): boolean {
  return target instanceof HTMLInputElement && target.type === "password";
}

type Press = Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "metaKey" | "isComposing">;

/** What a key adds to what was typed ("\b": Backspace takes the last back), or null: not text. */
function textOf(press: Press): string | null {
  // Shortcuts are not text.
  if (press.isComposing || press.ctrlKey || press.metaKey || press.altKey) return null;
  if (press.key === "Enter") return "\n";
  if (press.key === "Backspace") return "\b";
  return [...press.key].length === 1 ? press.key : null;
}

function keep(noteId: string, text: string): void {
  const typed = kept.get(noteId) ?? "";
  const next = text === "\b" ? [...typed].slice(0, -1).join("") : typed + text;
  if (next) kept.set(noteId, next);
  else kept.delete(noteId);
}

function onKey(event: KeyboardEvent): void {
  const into = catching;
  if (!into) return;
  const target = event.target;
  const doc = target instanceof Node ? target.ownerDocument : null;
  const aimless = target === doc?.body || target === doc?.documentElement;
  if (editable(target)) {
    if (secret(target) || !into.shown) {
      kept.delete(into.noteId);
      stopTypedAhead();
    } else if (target instanceof Element) {
      into.field = target;
    }
    return;
  }
  if (!(aimless || (into.opener !== null && target === into.opener))) return;
  const text = textOf(event);
  if (text === null) return;
  keep(into.noteId, text);
  // Text for the note, not a press of the control that opened it.
  event.preventDefault();
  event.stopPropagation();
}

/**
 * Starts keeping what is typed for `noteId` until its editor stands; again for the same note
 * keeps on. A floating window's first note also takes what the shell kept from before this page
 * could listen; `shown` says that the note's screen stands.
 */
export function catchTypedAhead(
  noteId: string,
  {
    early = false,
    shown = true,
    win = window,
  }: { early?: boolean; shown?: boolean; win?: Window } = {},
): void {
  if (catching?.noteId === noteId) {
    catching.shown ||= shown;
    return;
  }
  stopTypedAhead();
  const focused = win.document.activeElement;
  const into: Catching = {
    noteId,
    opener: focused && focused !== win.document.body ? focused : null,
    shown,
    field: null,
    // The capture phase: before the focused control acts on the key.
    stop: () => win.removeEventListener("keydown", onKey, true),
  };
  if (early) {
    for (const press of keysBeforePage()) {
      const text = textOf(press);
      if (text !== null) keep(noteId, text);
    }
  }
  win.addEventListener("keydown", onKey, true);
  catching = into;
}

/**
 * Whether the person, while `noteId`'s editor was on its way, went on to type into another field
 * that still has the focus: the editor standing then must not take the keys meant for it.
 */
export function typingElsewhere(noteId: string): boolean {
  const field = catching?.noteId === noteId ? catching.field : null;
  return field !== null && field.ownerDocument.activeElement === field;
}

/** What was typed for `noteId`, for its editor that now stands; keeping for it stops. */
export function takeTypedAhead(noteId: string): string {
  if (catching?.noteId === noteId) stopTypedAhead();
  const typed = kept.get(noteId) ?? "";
  kept.delete(noteId);
  return typed;
}

/** Stops keeping what is typed; what was kept stays with its note. */
export function stopTypedAhead(): void {
  catching?.stop();
  catching = null;
}

/** Stops keeping and forgets what was kept for every note. */
export function dropTypedAhead(): void {
  stopTypedAhead();
  kept.clear();
}

/** Keeps what is typed for the note whose editor is on its way; null: there is none. */
export function useTypedAheadFor(noteId: string | null): void {
  // Before the editor's own effects, in the commit that opened the note.
  useLayoutEffect(() => {
    if (noteId === null) {
      stopTypedAhead();
      return;
    }
    catchTypedAhead(noteId);
    return stopTypedAhead;
  }, [noteId]);
}
