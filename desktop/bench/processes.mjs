// The proportional memory (PSS) of a process and every process below it, by part, as the desktop
// benches take it for Chromium's app mode.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const parentOf = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return -1;
  }
};

/** The process `root` and every process below it. */
export const family = (root) => {
  const out = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const name of readdirSync("/proc")) {
      if (!/^\d+$/.test(name)) continue;
      const pid = Number(name);
      if (!out.has(pid) && out.has(parentOf(pid))) {
        out.add(pid);
        grew = true;
      }
    }
  }
  return out;
};

const rollup = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  } catch {
    return "";
  }
};
const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(text)?.[1] ?? 0);
// What only this process maps now. A library's pages count here while no other program maps
// them, so it still moves when other programs using the same libraries start or end.
const own = (text) => field(text, "Private_Clean") + field(text, "Private_Dirty");
// Memory backed by no file (heaps, JIT code): no other program's process ever shares it, so it is
// what a run's growth is read from on a machine where other programs come and go.
const anonymous = (text) => field(text, "Anonymous");

// A Chromium process's part: browser, renderer, gpu-process, network (the network service), ….
const kindOf = (pid) => {
  try {
    // Chromium rewrites its process title: the arguments come joined by blanks, not NULs.
    const args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split(/[\0 ]/);
    const sub = args.find((a) => a.startsWith("--utility-sub-type="));
    if (sub?.includes("NetworkService")) return "network";
    const type = args.find((a) => a.startsWith("--type="));
    return type ? type.slice("--type=".length) : "browser";
  } catch {
    return "gone";
  }
};

// Where the memory is, mapping by mapping: with MIVO_BENCH_SMAPS=<folder>, each process's memory
// map is copied there as <part>-<pid>.smaps; a measure named by a `stage` goes into a folder of
// that name, so that the maps before and after a stretch of use can be set side by side.
export const keepMemoryMaps = (procs, stage = "", kind = kindOf) => {
  const root = process.env.MIVO_BENCH_SMAPS;
  if (!root) return;
  const dir = join(root, stage);
  mkdirSync(dir, { recursive: true });
  for (const pid of procs) {
    try {
      writeFileSync(join(dir, `${kind(pid)}-${pid}.smaps`), readFileSync(`/proc/${pid}/smaps`));
    } catch {}
  }
};

/** The PSS of Chromium's processes under `root` now, in all and by part; their anonymous memory by part; and their private memory. */
export const measure = (root, stage = "") => {
  const procs = family(root);
  keepMemoryMaps(procs, stage);
  let total = 0;
  let unshared = 0;
  const split = {};
  const anonSplit = {};
  for (const pid of procs) {
    const text = rollup(pid);
    const part = field(text, "Pss");
    total += part;
    unshared += own(text);
    const kind = kindOf(pid);
    split[kind] = (split[kind] ?? 0) + part;
    anonSplit[kind] = (anonSplit[kind] ?? 0) + anonymous(text);
  }
  return {
    pss_kib: total,
    processes: procs.size,
    pss_split_kib: split,
    anon_split_kib: anonSplit,
    private_kib: unshared,
  };
};

/** The private memory of these processes, in all. */
export const privateMemory = (procs) => [...procs].reduce((sum, pid) => sum + own(rollup(pid)), 0);

/** The process's short name: WebKitWebProcess is "WebKitWebProces", as the kernel keeps it. */
export const commandName = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "gone";
  }
};

/** The anonymous memory of these processes, in all and by `kind` (Chromium's parts by default). */
export const anonymousMemory = (procs, kind = kindOf) => {
  let total = 0;
  const split = {};
  for (const pid of procs) {
    const part = anonymous(rollup(pid));
    total += part;
    const k = kind(pid);
    split[k] = (split[k] ?? 0) + part;
  }
  return { anon_kib: total, anon_split_kib: split };
};
