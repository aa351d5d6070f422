import type * as Y from "yjs";
import { LOCAL_ORIGIN } from "./workspace";

/** Replaces a shared text with the smallest edit: one deletion and one insertion between the common ends. */
export function replaceSharedText(text: Y.Text, next: string): void {
  const current = text.toString();
  if (current === next) return;
  let prefix = 0;
  const max = Math.min(current.length, next.length);
  while (prefix < max && current.charCodeAt(prefix) === next.charCodeAt(prefix)) prefix++;
  // An edit must not start or end inside a surrogate pair: the CRDT replaces a split pair's halves
  // with U+FFFD for good.
  if (prefix > 0 && isHighSurrogate(current.charCodeAt(prefix - 1))) prefix--;
  let suffix = 0;
  while (
    suffix < max - prefix &&
    current.charCodeAt(current.length - 1 - suffix) === next.charCodeAt(next.length - 1 - suffix)
  ) {
    suffix++;
  }
  if (suffix > 0 && isLowSurrogate(current.charCodeAt(current.length - suffix))) suffix--;
  const deleteLength = current.length - prefix - suffix;
  const insert = next.slice(prefix, next.length - suffix);
  const apply = () => {
    if (deleteLength > 0) text.delete(prefix, deleteLength);
    if (insert) text.insert(prefix, insert);
  };
  if (text.doc) text.doc.transact(apply, LOCAL_ORIGIN);
  else apply();
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}
