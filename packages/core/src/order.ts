/** Distance between neighbours handed out at the ends of a list or renumbered. */
export const ORDER_STEP = 1024;

/** The key for a place between two neighbours' keys (null where there is no neighbour). */
export function orderBetween(
  before: number | null | undefined,
  after: number | null | undefined,
): number {
  const hasBefore = before !== null && before !== undefined;
  const hasAfter = after !== null && after !== undefined;
  if (!hasBefore && !hasAfter) return 0;
  if (!hasBefore) return after! - ORDER_STEP;
  if (!hasAfter) return before + ORDER_STEP;
  return (before + after!) / 2;
}

/** The key for a new last item. */
export function orderAtEnd(items: readonly { order: number }[]): number {
  if (items.length === 0) return 0;
  let max = -Infinity;
  for (const item of items) if (item.order > max) max = item.order;
  return max + ORDER_STEP;
}

/** Comparator by order key, equal keys by id, so every device sorts alike. */
export function byOrder(
  a: { order: number; id: string },
  b: { order: number; id: string },
): number {
  const d = a.order - b.order;
  if (d !== 0) return d;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}
