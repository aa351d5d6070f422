import { useEffect, useMemo, useState, type DependencyList } from "react";
import type * as Y from "yjs";
import { pageSpace } from "./pageSpace";

/**
 * A number that grows by one after every transaction of `doc` (default: the space's root), while
 * `watching`; a caller that stops watching reads again itself when it starts once more.
 */
export function useDocVersion(doc?: Y.Doc, watching = true): number {
  const target = doc ?? pageSpace().workspace.doc;
  const [version, setVersion] = useState(0);
  useEffect(() => {
    if (!watching) return;
    const bump = () => setVersion((v) => v + 1);
    target.on("afterTransaction", bump);
    return () => target.off("afterTransaction", bump);
  }, [target, watching]);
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
