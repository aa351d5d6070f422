export interface DiffLine {
  kind: "same" | "removed" | "added";
  text: string;
}

/** Line comparison by longest common subsequence; removed lines come before added ones in a block. */
export function diffLines(past: string, current: string): DiffLine[] {
  if (past === current) return [];
  const a = past.split("\n");
  const b = current.split("\n");
  const out: DiffLine[] = [];
  // Equal leading lines are emitted as they would be by the walk below, and shrink the table.
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) {
    out.push({ kind: "same", text: a[start]! });
    start++;
  }
  const n = a.length - start;
  const m = b.length - start;
  const width = m + 1;
  const table = new Uint32Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      table[i * width + j] =
        a[start + i] === b[start + j]
          ? 1 + table[(i + 1) * width + j + 1]!
          : Math.max(table[(i + 1) * width + j]!, table[i * width + j + 1]!);
    }
  }
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    const x = a[start + i]!;
    const y = b[start + j]!;
    if (x === y) {
      out.push({ kind: "same", text: x });
      i++;
      j++;
    } else if (table[(i + 1) * width + j]! >= table[i * width + j + 1]!) {
      out.push({ kind: "removed", text: x });
      i++;
    } else {
      out.push({ kind: "added", text: y });
      j++;
    }
  }
  for (; i < n; i++) out.push({ kind: "removed", text: a[start + i]! });
  for (; j < m; j++) out.push({ kind: "added", text: b[start + j]! });
  return out;
}
