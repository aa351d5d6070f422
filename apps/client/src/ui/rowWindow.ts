// The arithmetic of a windowed list: where each row starts, which rows stand in the viewport, and
// which rows to draw. Rows have heights of their own; those not measured yet count as `estimate`.

/** Where each row starts, and where the last one ends (`offsets[count]`). */
export function rowOffsets(
  keys: readonly string[],
  sizes: ReadonlyMap<string, number>,
  estimate: number,
): Float64Array {
  const offsets = new Float64Array(keys.length + 1);
  // Rows mostly measure what the estimate says: then no row's key needs looking up.
  let uniform = true;
  for (const size of sizes.values())
    if (size !== estimate) {
      uniform = false;
      break;
    }
  if (uniform) for (let i = 0; i < keys.length; i++) offsets[i + 1] = offsets[i]! + estimate;
  else
    for (let i = 0; i < keys.length; i++)
      offsets[i + 1] = offsets[i]! + (sizes.get(keys[i]!) ?? estimate);
  return offsets;
}

/** The row under `y`: the last row that starts at or above it (0 for an empty list). */
export function rowAt(offsets: Float64Array, y: number): number {
  let low = 0;
  let high = offsets.length - 2;
  if (high < 0) return 0;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (offsets[mid]! <= y) low = mid;
    else high = mid - 1;
  }
  return low;
}

/** The first and last row to draw for a viewport, with `overscan` rows on either side. */
export function windowRange(
  offsets: Float64Array,
  top: number,
  height: number,
  overscan: number,
): { first: number; last: number } {
  const count = offsets.length - 1;
  if (count <= 0) return { first: 0, last: -1 };
  const first = Math.max(0, rowAt(offsets, top) - overscan);
  const bottom = top + Math.max(height, 0);
  let last = rowAt(offsets, bottom);
  // A row that starts exactly at the bottom edge is not in view.
  if (last > 0 && offsets[last]! >= bottom && last > rowAt(offsets, top)) last--;
  return { first, last: Math.min(count - 1, last + overscan) };
}

/** The rows to draw in order: the window, and the kept rows (focus, a drag) wherever they are. */
export function drawnRows(
  range: { first: number; last: number },
  kept: readonly number[],
  count: number,
): number[] {
  const out: number[] = [];
  const extra = kept
    .filter((i) => i >= 0 && i < count && (i < range.first || i > range.last))
    .sort((a, b) => a - b);
  let k = 0;
  while (k < extra.length && extra[k]! < range.first) out.push(extra[k++]!);
  for (let i = range.first; i <= range.last; i++) out.push(i);
  while (k < extra.length) out.push(extra[k++]!);
  // Two kept rows may be the same one.
  return out.filter((v, i) => i === 0 || v !== out[i - 1]);
}

/** Past this many lookups in one list, a map of every key pays for itself. */
const SCANS_BEFORE_MAP = 8;

/**
 * Where a key stands in `keys`. Most renders look up only the selected and focused rows: those
 * scan the list, and a map of every key is made only for a list looked up many times, so that a
 * list changed at every pause in typing is not mapped afresh each time.
 */
export function keyIndex(keys: readonly string[]): (key: string) => number | undefined {
  let scans = 0;
  let map: Map<string, number> | null = null;
  return (key) => {
    if (map === null && ++scans > SCANS_BEFORE_MAP) {
      // The first place of a key listed twice, as a scan finds it.
      map = new Map();
      for (let i = keys.length - 1; i >= 0; i--) map.set(keys[i]!, i);
    }
    if (map !== null) return map.get(key);
    const at = keys.indexOf(key);
    return at < 0 ? undefined : at;
  };
}
