import type * as Y from "yjs";
import { splitsSurrogatePair } from "./utf16";
import { LOCAL_ORIGIN } from "./spaceState";

/** The smallest edit from one text to another, or null when they are equal. */
export interface TextEdit {
  from: number;
  deleteLength: number;
  insert: string;
}

/** One deletion and one insertion between the common ends, never splitting a surrogate pair. */
export function smallestEdit(current: string, next: string): TextEdit | null {
  if (current === next) return null;
  let prefix = 0;
  const max = Math.min(current.length, next.length);
  while (prefix < max && current.charCodeAt(prefix) === next.charCodeAt(prefix)) prefix++;
  // An edit that starts or ends inside a surrogate pair splits it, and every replica then shows
  // U+FFFD in its place: both cut points move out to whole characters.
  if (splitsSurrogatePair(current, prefix) || splitsSurrogatePair(next, prefix)) prefix--;
  let suffix = 0;
  while (
    suffix < max - prefix &&
    current.charCodeAt(current.length - 1 - suffix) === next.charCodeAt(next.length - 1 - suffix)
  ) {
    suffix++;
  }
  if (
    splitsSurrogatePair(current, current.length - suffix) ||
    splitsSurrogatePair(next, next.length - suffix)
  ) {
    suffix--;
  }
  return {
    from: prefix,
    deleteLength: current.length - prefix - suffix,
    insert: next.slice(prefix, next.length - suffix),
  };
}

/** Replaces a shared text with the smallest edit: one deletion and one insertion between the common ends. */
export function replaceSharedText(text: Y.Text, next: string): void {
  const edit = smallestEdit(text.toString(), next);
  if (!edit) return;
  const { from: prefix, deleteLength, insert } = edit;
  const apply = () => {
    if (deleteLength > 0) text.delete(prefix, deleteLength);
    if (insert) text.insert(prefix, insert);
  };
  if (text.doc) text.doc.transact(apply, LOCAL_ORIGIN);
  else apply();
}
