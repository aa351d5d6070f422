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
// pressed button, the clicked row). What is kept is dropped when a key goes into a field (a lock
// screen came, and they may be the first letters of its password or PIN), when the focus has
// moved on to another control (the person went elsewhere), when another note is opened before
// this one's editor stands (they were typed for the first, which never showed them), and when the
// note goes.

interface Catching {
  noteId: string;
  typed: string;
  opener: Element | null;
  stop(): void;
}

let catching: Catching | null = null;

function editable(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLElement &&
    (target.isContentEditable || target.closest("input, textarea, select") !== null)
  );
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

function keep(into: Catching, text: string): void {
  into.typed = text === "\b" ? [...into.typed].slice(0, -1).join("") : into.typed + text;
}

function onKey(event: KeyboardEvent): void {
  const into = catching;
  if (!into) return;
  const target = event.target;
  const doc = target instanceof Node ? target.ownerDocument : null;
  const aimless = target === doc?.body || target === doc?.documentElement;
  if (editable(target) || !(aimless || (into.opener !== null && target === into.opener))) {
    dropTypedAhead();
    return;
  }
  const text = textOf(event);
  if (text === null) return;
  keep(into, text);
  // Text for the note, not a press of the control that opened it.
  event.preventDefault();
  event.stopPropagation();
}

/**
 * Starts keeping what is typed for `noteId` until its editor stands; again for the same note
 * does nothing, for another drops what was kept for the last. A floating window's first note
 * also takes what the shell kept from before this page could listen.
 */
export function catchTypedAhead(
  noteId: string,
  { early = false, win = window }: { early?: boolean; win?: Window } = {},
): void {
  if (catching?.noteId === noteId) return;
  dropTypedAhead();
  const focused = win.document.activeElement;
  const into: Catching = {
    noteId,
    typed: "",
    opener: focused && focused !== win.document.body ? focused : null,
    // The capture phase: before the focused control acts on the key.
    stop: () => win.removeEventListener("keydown", onKey, true),
  };
  if (early) {
    for (const press of keysBeforePage()) {
      const text = textOf(press);
      if (text !== null) keep(into, text);
    }
  }
  win.addEventListener("keydown", onKey, true);
  catching = into;
}

/** What was typed for `noteId`, for its editor that now stands; keeping stops. */
export function takeTypedAhead(noteId: string): string {
  if (catching?.noteId !== noteId) return "";
  const { typed } = catching;
  dropTypedAhead();
  return typed;
}

/** Forgets what was typed and stops keeping it: something other than the note came. */
export function dropTypedAhead(): void {
  catching?.stop();
  catching = null;
}

/** Keeps what is typed for the note whose editor is on its way; null: there is none. */
export function useTypedAheadFor(noteId: string | null): void {
  // Before the editor's own effects, in the commit that opened the note.
  useLayoutEffect(() => {
    if (noteId === null) {
      dropTypedAhead();
      return;
    }
    catchTypedAhead(noteId);
    return dropTypedAhead;
  }, [noteId]);
}
