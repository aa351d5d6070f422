export interface DiffLine {
  kind: "same" | "removed" | "added";
  text: string;
}

// The table holds one 16-bit cell per pair of lines left after the common prefix: 4,000,000 cells
// are 8 MB. Above it the common suffix is trimmed too, and a middle still too large for the table
// is compared by the shortest edit path, whose cost grows with the number of changed lines rather
// than with the square of the note; only a middle with more changes than that walk may take is
// shown as one changed block.
const TABLE_CELL_LIMIT = 4_000_000;
// The path walk keeps one diagonal row per step: 2,000 steps are 4,000,000 numbers.
const MAX_EDIT_STEPS = 2_000;
// And it looks at no more than about this many line pairs.
const EDIT_WORK_LIMIT = 50_000_000;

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
  else if (!shortestPath(a, b, start, endA, endB, out)) {
    for (let i = start; i < endA; i++) out.push({ kind: "removed", text: a[i]! });
    for (let j = start; j < endB; j++) out.push({ kind: "added", text: b[j]! });
  }
  for (let i = endA; i < a.length; i++) out.push({ kind: "same", text: a[i]! });
  return out;
}

/** Each line as a small integer, equal lines equal, so that comparisons are of integers. */
function lineCodes(
  a: readonly string[],
  b: readonly string[],
  start: number,
  endA: number,
  endB: number,
): [Int32Array, Int32Array] {
  const codes = new Map<string, number>();
  const code = (line: string) => {
    let c = codes.get(line);
    if (c === undefined) codes.set(line, (c = codes.size));
    return c;
  };
  return [
    Int32Array.from({ length: endA - start }, (_, i) => code(a[start + i]!)),
    Int32Array.from({ length: endB - start }, (_, j) => code(b[start + j]!)),
  ];
}

/**
 * The shortest edit path (fewest lines removed and added, so a longest common subsequence) over
 * a[start, endA) and b[start, endB), appended to `out` with each changed block's removed lines
 * first; false, with nothing appended, when the path needs more steps than the limits allow.
 */
function shortestPath(
  a: readonly string[],
  b: readonly string[],
  start: number,
  endA: number,
  endB: number,
  out: DiffLine[],
): boolean {
  const [x, y] = lineCodes(a, b, start, endA, endB);
  const n = x.length;
  const m = y.length;
  const steps = Math.min(n + m, MAX_EDIT_STEPS, Math.floor(EDIT_WORK_LIMIT / (n + m + 1)));
  const offset = steps + 1;
  // far[k] is the furthest line of `a` reached on diagonal k (= i - j) with d steps.
  const far = new Int32Array(2 * steps + 3);
  const trace: Int32Array[] = [];
  let found = -1;
  for (let d = 0; d <= steps && found < 0; d++) {
    trace.push(far.slice(offset - d - 1, offset + d + 2));
    for (let k = -d; k <= d; k += 2) {
      let i =
        k === -d || (k !== d && far[offset + k - 1]! < far[offset + k + 1]!)
          ? far[offset + k + 1]!
          : far[offset + k - 1]! + 1;
      let j = i - k;
      while (i < n && j < m && x[i] === y[j]) {
        i++;
        j++;
      }
      far[offset + k] = i;
      if (i >= n && j >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return false;
  // Back from the end: each step is one line removed or added, after a run of equal lines.
  const kinds: DiffLine["kind"][] = [];
  let i = n;
  let j = m;
  for (let d = found; d > 0; d--) {
    const row = trace[d]!;
    const at = (k: number) => row[k + d + 1]!;
    const k = i - j;
    const fromAbove = k === -d || (k !== d && at(k - 1) < at(k + 1));
    const prevK = fromAbove ? k + 1 : k - 1;
    const prevI = at(prevK);
    const prevJ = prevI - prevK;
    while (i > (fromAbove ? prevI : prevI + 1) && j > (fromAbove ? prevJ + 1 : prevJ)) {
      kinds.push("same");
      i--;
      j--;
    }
    kinds.push(fromAbove ? "added" : "removed");
    if (fromAbove) j--;
    else i--;
  }
  while (i > 0 && j > 0) {
    kinds.push("same");
    i--;
    j--;
  }
  kinds.reverse();
  // Removed lines come before added ones within a block, as the table walk gives them.
  let ai = start;
  let bj = start;
  let removed: DiffLine[] = [];
  let added: DiffLine[] = [];
  const flush = () => {
    out.push(...removed, ...added);
    removed = [];
    added = [];
  };
  for (const kind of kinds) {
    if (kind === "same") {
      flush();
      out.push({ kind, text: a[ai]! });
      ai++;
      bj++;
    } else if (kind === "removed") removed.push({ kind, text: a[ai++]! });
    else added.push({ kind, text: b[bj++]! });
  }
  flush();
  return true;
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
  const [x, y] = lineCodes(a, b, start, endA, endB);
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
