import { smallestEdit, type TextEdit } from "@mivo/core";

/** One step of a text change as the shared text reports it. */
export interface TextDeltaOp {
  retain?: number;
  insert?: unknown;
  delete?: number;
}

/**
 * Where a position of the old text lies after a change: text inserted before it pushes it on,
 * text deleted before it pulls it back; an insertion exactly at it leaves it in front.
 */
export function mapThroughDelta(position: number, delta: readonly TextDeltaOp[]): number {
  let at = 0;
  let out = position;
  for (const op of delta) {
    if (op.retain !== undefined) {
      at += op.retain;
    } else if (op.insert !== undefined) {
      if (at < position) out += typeof op.insert === "string" ? op.insert.length : 1;
    } else if (op.delete !== undefined) {
      if (at < position) out -= Math.min(op.delete, position - at);
      at += op.delete;
    }
  }
  return out;
}

/** The steps of one edit between two texts. */
export function editDelta({ from, deleteLength, insert }: TextEdit): TextDeltaOp[] {
  const delta: TextDeltaOp[] = [{ retain: from }];
  if (deleteLength > 0) delta.push({ delete: deleteLength });
  if (insert) delta.push({ insert });
  return delta;
}

/**
 * The person's change from `before` to `after`, made instead to `stored`: the text `before` was
 * changed into by others meanwhile. Where both changed the same stretch, the person's stands.
 */
export function rebaseEdit(before: string, after: string, stored: string): string {
  const own = smallestEdit(before, after);
  if (!own) return stored;
  const theirs = smallestEdit(before, stored);
  if (!theirs) return after;
  const delta = editDelta(theirs);
  const from = mapThroughDelta(own.from, delta);
  const to = Math.max(from, mapThroughDelta(own.from + own.deleteLength, delta));
  return stored.slice(0, from) + own.insert + stored.slice(to);
}
