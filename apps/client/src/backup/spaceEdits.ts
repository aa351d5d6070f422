// Every edit of a space, wherever it lands: its root document or one of its note bodies, which are
// sub-documents with updates of their own. Typing in a note touches only its body.
import type * as Y from "yjs";

/**
 * Calls `listener` on every update of `root` and of each note body it holds or comes to hold,
 * except those `fromStore` marks as a store reading back what it wrote. Gives the removal.
 */
export function watchSpaceEdits(
  root: Y.Doc,
  listener: () => void,
  fromStore: (origin: unknown) => boolean,
): () => void {
  const onUpdate = (_update: Uint8Array, origin: unknown) => {
    if (!fromStore(origin)) listener();
  };
  const bodies = new Set<Y.Doc>();
  const watch = (body: Y.Doc) => {
    if (bodies.has(body)) return;
    bodies.add(body);
    body.on("update", onUpdate);
  };
  const unwatch = (body: Y.Doc) => {
    if (bodies.delete(body)) body.off("update", onUpdate);
  };
  const onBodies = ({ added, removed }: { added: Set<Y.Doc>; removed: Set<Y.Doc> }) => {
    added.forEach(watch);
    removed.forEach(unwatch);
  };
  root.on("update", onUpdate);
  root.on("subdocs", onBodies);
  root.getSubdocs().forEach(watch);
  return () => {
    root.off("update", onUpdate);
    root.off("subdocs", onBodies);
    [...bodies].forEach(unwatch);
  };
}
