export interface DiffLine {
  kind: "same" | "removed" | "added";
  text: string;
}

// The table holds one 16-bit cell per pair of lines left after the common prefix: 4,000,000 cells
// are 8 MB. Below this every comparison is exact; above it the common suffix is trimmed too and a
// middle that is still too large is shown as one changed block.
const TABLE_CELL_LIMIT = 4_000_000;

/** Line comparison by longest common subsequence; removed lines come before added ones in a block. */
export function diffLines(past: string, current: string): DiffLine[] {
  if (past === current) return [];
  const a = past.split("\n");
  const b = current.split("\n");
  const out: DiffLine[] = [];
  // Equal leading lines are emitted as they would be by the walk, and shrink the table.
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) {
    out.push({ kind: "same", text: a[start]! });
    start++;
  }
  let endA = a.length;
  let endB = b.length;
  // Trimming the suffix can change which of two equally long subsequences the walk picks, so it is
  // done only where the table would not fit anyway.
  if ((endA - start) * (endB - start) > TABLE_CELL_LIMIT) {
    while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
      endA--;
      endB--;
    }
  }
  if ((endA - start) * (endB - start) <= TABLE_CELL_LIMIT) walk(a, b, start, endA, endB, out);
  else {
    for (let i = start; i < endA; i++) out.push({ kind: "removed", text: a[i]! });
    for (let j = start; j < endB; j++) out.push({ kind: "added", text: b[j]! });
  }
  for (let i = endA; i < a.length; i++) out.push({ kind: "same", text: a[i]! });
  return out;
}

/** The table walk over a[start, endA) and b[start, endB), appended to `out`. */
function walk(
  a: readonly string[],
  b: readonly string[],
  start: number,
  endA: number,
  endB: number,
  out: DiffLine[],
): void {
  const n = endA - start;
  const m = endB - start;
  // Lines become small integers once, so the n × m comparisons below are integer comparisons.
  const codes = new Map<string, number>();
  const code = (line: string) => {
    let c = codes.get(line);
    if (c === undefined) codes.set(line, (c = codes.size));
    return c;
  };
  const x = Int32Array.from({ length: n }, (_, i) => code(a[start + i]!));
  const y = Int32Array.from({ length: m }, (_, j) => code(b[start + j]!));
  // Values never exceed min(n, m), which the cell limit keeps far below 65,536.
  const width = m + 1;
  const table = new Uint16Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    const row = i * width;
    const below = row + width;
    const xi = x[i]!;
    for (let j = m - 1; j >= 0; j--) {
      if (xi === y[j]) table[row + j] = table[below + j + 1]! + 1;
      else {
        const down = table[below + j]!;
        const right = table[row + j + 1]!;
        table[row + j] = down > right ? down : right;
      }
    }
  }
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (x[i] === y[j]) {
      out.push({ kind: "same", text: a[start + i]! });
      i++;
      j++;
    } else if (table[(i + 1) * width + j]! >= table[i * width + j + 1]!) {
      out.push({ kind: "removed", text: a[start + i]! });
      i++;
    } else {
      out.push({ kind: "added", text: b[start + j]! });
      j++;
    }
  }
  for (; i < n; i++) out.push({ kind: "removed", text: a[start + i]! });
  for (; j < m; j++) out.push({ kind: "added", text: b[start + j]! });
}
