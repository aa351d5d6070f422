import { useEffect, useMemo, useRef, useState, type DependencyList } from "react";
import type * as Y from "yjs";
import { pageSpace } from "./pageSpace";

// Transactions of each document, counted from the first render that reads it: a transaction
// between a render and its effect's subscription (another view's clean-up writing as this one
// mounts) would otherwise leave what was drawn stale until the next change.
const transactions = new WeakMap<Y.Doc, { count: number }>();

function transactionsOf(doc: Y.Doc): { count: number } {
  let counted = transactions.get(doc);
  if (!counted) {
    const made = { count: 0 };
    doc.on("afterTransaction", () => void made.count++);
    transactions.set(doc, made);
    counted = made;
  }
  return counted;
}

/**
 * A number that grows by one after every transaction of `doc` (default: the space's root), while
 * `watching`; a caller that stops watching reads again itself when it starts once more.
 */
export function useDocVersion(doc?: Y.Doc, watching = true): number {
  const target = doc ?? pageSpace().workspace.doc;
  const [version, setVersion] = useState(0);
  const counted = transactionsOf(target);
  const drawnAt = useRef(counted.count);
  drawnAt.current = counted.count;
  useEffect(() => {
    if (!watching) return;
    const bump = () => setVersion((v) => v + 1);
    target.on("afterTransaction", bump);
    if (counted.count !== drawnAt.current) bump();
    return () => target.off("afterTransaction", bump);
  }, [target, watching, counted]);
  return version;
}

/**
 * The reader's result, recomputed only when the root document changes or a dependency does. Note
 * bodies are documents of their own, so typing in a note never reaches it.
 */
export function useQuery<T>(reader: () => T, deps: DependencyList = []): T {
  const version = useDocVersion();
  return useMemo(reader, [version, ...deps]);
}
