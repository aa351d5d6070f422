import * as Y from "yjs";

/** A stored field value copied out, so callers never hold the document's own objects. */
export function copyValue<T>(value: T): T {
  if (value === null || typeof value !== "object") return value;
  // Lists of plain values (tags, memberIds) are the common case and need no deep clone.
  if (Array.isArray(value) && value.every((v) => v === null || typeof v !== "object")) {
    return value.slice() as T;
  }
  return structuredClone(value);
}

/** A plain copy of an entity map: `order` fields first, then any others the map holds. */
export function readFields<T>(map: Y.Map<unknown>, order: readonly string[]): T {
  // One pass over what the map holds: most records carry few of the known fields, and lists
  // read every record, so asking for each known field by name would cost more than the copy.
  const held: Record<string, unknown> = Object.create(null) as Record<string, unknown>;
  let count = 0;
  map.forEach((v, key) => {
    if (v === undefined || v instanceof Y.AbstractType) return;
    held[key] = v;
    count++;
  });
  const out: Record<string, unknown> = {};
  for (const key of order) {
    if (!(key in held)) continue;
    out[key] = copyValue(held[key]);
    count--;
  }
  if (count > 0) {
    for (const key of Object.keys(held)) {
      if (!Object.hasOwn(out, key)) out[key] = copyValue(held[key]);
    }
  }
  return out as T;
}

/** Applies a patch: a field with a value is set, a field given as undefined is removed. */
export function applyPatch(map: Y.Map<unknown>, patch: object, skip: readonly string[] = []): void {
  for (const [key, value] of Object.entries(patch)) {
    if (skip.includes(key)) continue;
    if (value === undefined) map.delete(key);
    else map.set(key, copyValue(value));
  }
}

/** Sets only the fields that have a value. */
export function setDefined(map: Y.Map<unknown>, fields: object): void {
  for (const [key, value] of Object.entries(fields)) {
    if (value !== undefined) map.set(key, copyValue(value));
  }
}
