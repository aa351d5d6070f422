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

/** What lets a query's caller be left as it is after a change of the space's root. */
export interface QueryOptions<T> {
  /**
   * Whether a result read after a change shows what the last one did: then the caller is not drawn
   * again and keeps the last result.
   */
  same?: (was: T, now: T) => boolean;
  /** False for a reader that reads no note's record: a change of notes alone does not run it. */
  readsNotes?: boolean;
}

/** Whether a transaction changed nothing but notes' records. */
export function onlyNotesChanged(notes: Y.AbstractType<any>, tr: Y.Transaction): boolean {
  for (const type of tr.changed.keys()) {
    let at: Y.AbstractType<any> | null = type;
    while (at !== null && at !== notes) at = (at._item?.parent as Y.AbstractType<any>) ?? null;
    if (at === null) return false;
  }
  return true;
}

/**
 * The reader's result, recomputed only when the root document changes or a dependency does. Note
 * bodies are documents of their own, so typing in a note never reaches it.
 */
export function useQuery<T>(
  reader: () => T,
  deps: DependencyList = [],
  options: QueryOptions<T> = {},
): T {
  const workspace = pageSpace().workspace;
  const [version, setVersion] = useState(0);
  const latest = useRef<{
    reader: () => T;
    options: QueryOptions<T>;
    deps: DependencyList;
    value?: { of: T };
    /** A result read to compare, kept for the render it causes while nothing moved since. */
    fresh?: { of: T; at: number; deps: DependencyList };
  }>({ reader, options, deps });
  latest.current.reader = reader;
  latest.current.options = options;
  latest.current.deps = deps;
  const counted = transactionsOf(workspace.doc);
  const drawnAt = useRef(counted.count);
  drawnAt.current = counted.count;
  useEffect(() => {
    const held = latest.current;
    // Inside the document's own event: a reader that throws draws again, where its render shows why.
    const unchanged = () => {
      const { same } = held.options;
      if (!same || !held.value) return false;
      try {
        const now = held.reader();
        if (same(held.value.of, now)) return true;
        held.fresh = { of: now, at: counted.count, deps: held.deps };
        return false;
      } catch {
        return false;
      }
    };
    const bump = (tr: Y.Transaction) => {
      const { readsNotes = true } = held.options;
      if (!readsNotes && onlyNotesChanged(workspace.notes, tr)) return;
      if (unchanged()) return;
      setVersion((v) => v + 1);
    };
    workspace.doc.on("afterTransaction", bump);
    if (counted.count !== drawnAt.current && !unchanged()) setVersion((v) => v + 1);
    return () => workspace.doc.off("afterTransaction", bump);
  }, [workspace, counted]);
  const value = useMemo(() => {
    const { fresh } = latest.current;
    latest.current.fresh = undefined;
    return fresh && fresh.at === counted.count && sameDeps(fresh.deps, deps) ? fresh.of : reader();
  }, [version, ...deps]);
  latest.current.fresh = undefined;
  latest.current.value = { of: value };
  return value;
}

function sameDeps(a: DependencyList, b: DependencyList): boolean {
  return a.length === b.length && a.every((dep, i) => Object.is(dep, b[i]));
}
