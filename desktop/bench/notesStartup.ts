// From starting the desktop host, and beside it Chromium's app mode on the same page, to the notes
// list drawn over 10,000 notes of about 2 KB, in a plain space and in one sealed by a local vault
// (the password typed as soon as its field shows). Each profile is seeded once by the page's own
// storage code; every start runs on a fresh copy of it. Prints medians beside the goals.
// Run under a display: bench/notesStartup.bench.sh.
import { execFileSync, spawn } from "node:child_process";
import {
  copyFileSync,
  cpSync,
  mkdtempSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, relative } from "node:path";
import { buildPageScript } from "../../e2e/buildPageScript.ts";
import {
  HOST_PROBE,
  median,
  REPORT,
  SEED_SOURCE,
  seedCache,
  seedCacheDir,
  seedChromium,
  seedHost,
  seedScript,
  seedWithRetries,
} from "./seeding.ts";

const NOTES = Number(process.env.MIVO_BENCH_NOTES ?? 10_000);
const RUNS = Number(process.env.MIVO_BENCH_RUNS ?? 5);
const PASSWORD = "correct horse battery staple";
// A build to measure beside this one in the same run, as "<page folder>:<host probe>" (the probe
// embeds its own page): MIVO_BENCH_BEFORE=/tmp/before/dist:/tmp/before/mivo_bench. MIVO_BENCH_DIST
// serves this build's page from another folder than apps/client/dist.
const BEFORE = process.env.MIVO_BENCH_BEFORE?.split(":");
interface Build {
  label: string;
  dist: string;
  host: string;
}
const BUILDS: Build[] = [
  ...(BEFORE ? [{ label: "before", dist: BEFORE[0]!, host: BEFORE[1]! }] : []),
  { label: BEFORE ? "after" : "", dist: process.env.MIVO_BENCH_DIST ?? "apps/client/dist", host: HOST_PROBE },
];

type Kind = "plain" | "encrypted";
// "host-gl" is the host made to composite with GL whatever it finds (its policy before it looked for
// a GPU): on a machine without one, that GL is a software rasteriser.
type Peer = "host" | "host-gl" | "chromium";
// MIVO_BENCH_PEERS=chromium (or host,chromium …) measures only those.
const PEERS: Peer[] = (process.env.MIVO_BENCH_PEERS?.split(",") as Peer[] | undefined) ?? [
  "host",
  "host-gl",
  "chromium",
];
interface Sample {
  /** The live list drawn: the space's root applied. */
  drawnMs: number;
  /** Last time's rows drawn from their snapshot while the root is applied; NaN where none were. */
  rowsMs: number;
  /** One key in the list's search field right after the list is drawn, to the hits laid out. */
  firstKeyMs: number;
  /** The page's own marks of its start (entry, mended, page, key, root, …), in ms from the start. */
  phases: Record<string, number>;
  /** PSS by process: the host, its web and network processes; Chromium's browser, renderer, …. */
  pssSplitKiB: Record<string, number>;
  /** Anonymous memory by process, which other programs on the machine never move. */
  anonSplitKiB: Record<string, number>;
  /** From the start to the password field shown, encrypted only. */
  unlockShownMs: number;
  /** From the password submitted to the list drawn, encrypted only. */
  afterSubmitMs: number;
  pssKiB: number;
  processes: number;
}

const scratch = mkdtempSync(join(tmpdir(), "mivo-notes-bench-"));
const file = (name: string, text: string) => {
  const path = join(scratch, name);
  writeFileSync(path, text);
  return path;
};

// Types the password once its field shows, then waits for every row with its preview (or, where
// the list draws only the rows in view, for rows under a count of all); reports once the search
// index holds every text, so that the memory taken then counts them all.
function probeScript(password: string | null): string {
  return `(() => {
  if (window.__benchResult) return window.__benchResult;
  if (!document.body || !/^(mivo|http):$/.test(location.protocol)) return null;
  const s = (window.__bench ??= {});
  const field = document.querySelector('input[type="password"]');
  const password = ${JSON.stringify(password)};
  if (field && password) {
    s.unlockShown ??= Date.now();
    const button = (field.closest(".unlock-card") ?? document).querySelector("button.primary");
    if (!s.typed) {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, password);
      field.dispatchEvent(new Event("input", { bubbles: true }));
      s.typed = true;
    } else if (!s.submitted && button && !button.disabled) {
      button.click();
      s.submitted = Date.now();
    }
  }
  // Last time's rows, drawn before the live list (which alone counts as drawn below).
  if (!s.rowsSeen && document.querySelector('[data-testid="app-starting"] .note-row-title')) {
    s.rowsSeen = true;
    requestAnimationFrame(() => setTimeout(() => (s.rowsDrawn = Date.now())));
  }
  if (document.querySelector('[data-testid="app-starting"]')) return null;
  // Every row, or, should the list come to draw only what is on screen, rows under a count of all.
  const rows = document.getElementsByClassName("note-row-title").length;
  const counted = [...document.getElementsByClassName("library-row-count")].some(
    (c) => c.textContent === "${NOTES}");
  if (!s.drawing) {
    if (!(rows >= ${NOTES} || (rows > 0 && counted))) return null;
    if (!document.querySelector(".note-row-preview")) return null;
    s.drawing = true;
    requestAnimationFrame(() => setTimeout(() => (s.drawn = Date.now())));
    return null;
  }
  if (!s.drawn || s.reported) return null;
  // Right after the list is drawn, while the index may still be opening: one key in the list's
  // search field, to the list laid out with the hits.
  if (!s.keyed) {
    s.keyed = true;
    const search = document.querySelector(".notes-search");
    const list = document.querySelector(".notes-list");
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    if (!search || !list) {
      s.firstKey = -1;
      return null;
    }
    let t0 = 0;
    const observer = new MutationObserver(() => {
      const first = list.querySelector(".note-row");
      if (first && first.getAttribute("aria-setsize") === "${NOTES}") return;
      observer.disconnect();
      void document.body.offsetHeight;
      s.firstKey = performance.now() - t0;
      setter.call(search, "");
      search.dispatchEvent(new Event("input", { bubbles: true }));
    });
    observer.observe(list, { subtree: true, childList: true, characterData: true, attributes: true });
    t0 = performance.now();
    setter.call(search, "m");
    search.dispatchEvent(new Event("input", { bubbles: true }));
    return null;
  }
  if (s.firstKey === undefined) return null;
  const marks = {};
  for (const m of performance.getEntriesByType("mark")) {
    if (m.name.startsWith("mivo:")) marks[m.name.slice(5)] = Math.round(performance.timeOrigin + m.startTime);
  }
  // Memory is taken once every text is in memory, where the page says when that is.
  if (marks.ready && !marks.texts) return null;
  s.reported = true;
  const report = ${REPORT};
  report({ drawn: s.drawn, rowsDrawn: s.rowsDrawn ?? 0, unlockShown: s.unlockShown ?? 0, submitted: s.submitted ?? 0, rows, marks,
    firstKey: Math.round(s.firstKey * 10) / 10 });
  return null;
})()`;
}

// A start that ends once the list has settled and its snapshot is written: the profiles every
// measured start copies then hold what a person's would after the first use.
function warmProbeScript(password: string | null): string {
  return `(() => {
  if (window.__benchResult) return window.__benchResult;
  if (!document.body || !/^(mivo|http):$/.test(location.protocol)) return null;
  const s = (window.__warm ??= {});
  const field = document.querySelector('input[type="password"]');
  const password = ${JSON.stringify(password)};
  if (field && password && !s.submitted) {
    const button = (field.closest(".unlock-card") ?? document).querySelector("button.primary");
    if (!s.typed) {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, password);
      field.dispatchEvent(new Event("input", { bubbles: true }));
      s.typed = true;
    } else if (button && !button.disabled) {
      button.click();
      s.submitted = true;
    }
  }
  if (!document.querySelector('[data-testid="app"] .note-row-title') || s.asking) return null;
  s.asking = true;
  const space = localStorage.getItem("mivo:activeSpace") ?? "default";
  const name = space === "default" ? "mivo:search" : "mivo:" + space + ":search";
  const open = indexedDB.open(name);
  open.onsuccess = () => {
    const db = open.result;
    const get = db.transaction("text", "readonly").objectStore("text").get(["list"]);
    get.onsuccess = () => {
      db.close();
      if (get.result !== undefined) (${REPORT})({ warm: true });
      s.asking = false;
    };
    get.onerror = () => { db.close(); s.asking = false; };
  };
  open.onerror = () => (s.asking = false);
  return null;
})()`;
}

function jsonLine(
  command: string,
  args: string[],
  env: NodeJS.ProcessEnv = process.env,
): { [key: string]: unknown } {
  const out = execFileSync(command, args, {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "ignore"],
    env,
  });
  const line = out.trim().split("\n").pop() ?? "";
  return JSON.parse(line) as { [key: string]: unknown };
}

interface ProbeResult {
  drawn: number;
  rowsDrawn?: number;
  firstKey?: number;
  unlockShown: number;
  submitted: number;
  marks?: Record<string, number>;
}

function sample(start: number, out: { [key: string]: unknown }): Sample {
  const r = out.result as ProbeResult;
  const phases: Record<string, number> = {};
  for (const [name, at] of Object.entries(r.marks ?? {})) phases[name] = at - start;
  return {
    drawnMs: r.drawn - start,
    rowsMs: r.rowsDrawn ? r.rowsDrawn - start : NaN,
    firstKeyMs: r.firstKey ?? NaN,
    phases,
    pssSplitKiB: (out.pss_split_kib as Record<string, number>) ?? {},
    anonSplitKiB: (out.anon_split_kib as Record<string, number>) ?? {},
    unlockShownMs: r.unlockShown ? r.unlockShown - start : 0,
    afterSubmitMs: r.submitted ? r.drawn - r.submitted : 0,
    pssKiB: Number(out.pss_kib),
    processes: Number(out.processes),
  };
}

// The host's profile holds a database per note, about 2 GB: each start gets a copy whose small
// files (the note bodies, which a start never opens) are links to the seeded ones, and whose large
// ones (the root document, the search index) are its own. So are every database's write-ahead log
// and its index, and local storage, which a start writes: linked, one start's checkpoint would
// change what the next copy (and the seeded profile) reads.
function copyProfile(from: string, to: string): void {
  execFileSync("cp", ["-al", from, to]);
  const written = (path: string) =>
    /-(wal|shm|journal)$/.test(path) || path.includes("/localstorage/");
  const walk = (dir: string): void => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.isFile() && (statSync(path).size > 256 * 1024 || written(path))) {
        rmSync(path);
        copyFileSync(join(from, relative(to, path)), path);
      }
    }
  };
  walk(to);
}

function runHost(host: string, profile: string, probe: string, gl: boolean): Sample {
  const copy = join(scratch, "host-run");
  rmSync(copy, { recursive: true, force: true });
  copyProfile(profile, copy);
  const env = gl ? { ...process.env, MIVO_WEBKIT_ACCELERATION: "always" } : process.env;
  const start = Date.now();
  const out = jsonLine(host, ["probe", copy, probe], env);
  rmSync(copy, { recursive: true, force: true });
  return sample(start, out);
}

function runChromium(url: string, profile: string, probe: string): Sample {
  const out = jsonLine("node", ["desktop/bench/chromium-peer.mjs", url, profile, probe]);
  return sample(Number(out.start_epoch_ms), out);
}

// Seeding 10,000 notes into four profiles takes many minutes on a busy machine: seeded profiles are
// kept between runs, keyed by the seeding code and the count.
const cacheDir = seedCacheDir("mivo-notes-bench", String(NOTES));

async function main(): Promise<void> {
  const { kept, port, seeded } = await seedCache(cacheDir);
  const url = `http://127.0.0.1:${port}/`;
  const serve = (dist: string) =>
    spawn("node", ["scripts/serve.mjs", "--root", dist, "--port", String(port)], { stdio: "ignore" });
  let server = serve("apps/client/dist");
  try {
    await new Promise((r) => setTimeout(r, 500));
    const bundle = kept ? "" : await buildPageScript(SEED_SOURCE, "MivoSeed");
    const profiles = new Map<string, string>();
    const probes = new Map<Kind, string>();
    const seeding: Promise<void>[] = [];
    for (const kind of ["plain", "encrypted"] as Kind[]) {
      const password = kind === "encrypted" ? PASSWORD : null;
      probes.set(kind, file(`probe-${kind}.js`, probeScript(password)));
      const host = join(cacheDir, `host-${kind}`);
      const chrome = join(cacheDir, `chromium-${kind}`);
      profiles.set(`host-${kind}`, host);
      profiles.set(`chromium-${kind}`, chrome);
      if (kept) continue;
      // The four profiles at once: each waits on its own engine's storage most of the time.
      const seedStart = Date.now();
      const done = (what: string) => () =>
        console.log(`seeded ${NOTES} notes, ${what}: ${((Date.now() - seedStart) / 1000).toFixed(0)} s`);
      seeding.push(
        seedWithRetries(`the host, ${kind}`, host, () =>
          seedHost(host, bundle, { notes: NOTES, password }, scratch),
        ).then(
          done(`the host, ${kind}`),
        ),
        seedWithRetries(`Chromium, ${kind}`, chrome, () =>
          seedChromium(url, chrome, seedScript(bundle, { notes: NOTES, password }, 0, NOTES)),
        ).then(done(`Chromium, ${kind}`)),
      );
    }
    await Promise.all(seeding);
    if (kept) console.log(`profiles of ${NOTES} notes kept from an earlier run: ${cacheDir}`);
    else seeded();
    // One start in each profile lets the list write its snapshot, as a person's first use would;
    // the measured starts copy these. A start that never writes one leaves the seeded profile.
    const warmed = new Map<string, string>();
    for (const kind of ["plain", "encrypted"] as Kind[]) {
      const probe = file(`warm-${kind}.js`, warmProbeScript(kind === "encrypted" ? PASSWORD : null));
      for (const engine of ["host", "chromium"] as const) {
        if (!PEERS.some((peer) => peer.startsWith(engine))) continue;
        const seededProfile = profiles.get(`${engine}-${kind}`)!;
        const warm = join(scratch, `warm-${engine}-${kind}`);
        try {
          if (engine === "host") {
            copyProfile(seededProfile, warm);
            jsonLine(HOST_PROBE, ["probe", warm, probe]);
          } else {
            cpSync(seededProfile, warm, { recursive: true });
            jsonLine("node", ["desktop/bench/chromium-peer.mjs", url, warm, probe, "in-place"]);
          }
          warmed.set(`${engine}-${kind}`, warm);
        } catch (error) {
          console.log(`  ${engine}-${kind}: no snapshot written (${String(error).split("\n")[0]})`);
        }
      }
    }
    for (const [key, warm] of warmed) profiles.set(key, warm);
    const loadAtStart = loadavg()[0]!.toFixed(1);
    const samples = new Map<string, Sample[]>();
    for (let run = 0; run < RUNS; run++) {
      for (const build of BUILDS) {
        if (BUILDS.length > 1) {
          server.kill();
          await new Promise((r) => server.once("exit", r));
          server = serve(build.dist);
          await new Promise((r) => setTimeout(r, 500));
        }
        for (const kind of ["plain", "encrypted"] as Kind[]) {
          for (const peer of PEERS) {
            const probe = probes.get(kind)!;
            const key = `${build.label}${peer}-${kind}`;
            let s: Sample;
            try {
              s =
                peer === "chromium"
                  ? runChromium(url, profiles.get(`chromium-${kind}`)!, probe)
                  : runHost(build.host, profiles.get(`host-${kind}`)!, probe, peer === "host-gl");
            } catch (error) {
              // A start that never drew the list in two minutes counts as failed, and is said.
              console.log(`  ${key}: a start failed (${String(error).split("\n")[0]})`);
              continue;
            }
            samples.set(key, [...(samples.get(key) ?? []), s]);
          }
        }
      }
    }
    for (const build of BUILDS) report(build.label, samples, loadAtStart);
  } finally {
    server.kill();
    rmSync(scratch, { recursive: true, force: true });
  }
}

function report(label: string, all: Map<string, Sample[]>, loadAtStart: string): void {
  {
    const samples = new Map([...all].flatMap(([k, v]) => (k.startsWith(label) ? [[k.slice(label.length), v]] : [])));
    if (label) console.log(`\n=== ${label} ===`);
    // Starts that drew no snapshot rows leave theirs out; how many did is printed beside.
    const figure = (key: string, pick: (s: Sample) => number) =>
      median((samples.get(key) ?? []).map(pick).filter(Number.isFinite));
    const starts = (key: string) => samples.get(key)?.length ?? 0;
    const withRows = (key: string) =>
      (samples.get(key) ?? []).filter((s) => Number.isFinite(s.rowsMs)).length;
    const mib = (kib: number) => `${(kib / 1024).toFixed(0)} MiB`;
    const verdict = (ok: boolean) => (ok ? "met" : "NOT met");
    console.log(
      `start to the notes list drawn, ${NOTES} notes of ~2 KB, median of ${RUNS} cold starts each ` +
        `(load average ${loadAtStart} before the runs, ${loadavg()[0]!.toFixed(1)} after):`,
    );
    for (const kind of ["plain", "encrypted"] as Kind[]) {
      for (const peer of PEERS) {
        const key = `${peer}-${kind}`;
        const ms = figure(key, (s) => s.drawnMs);
        const unlock =
          kind === "encrypted"
            ? `  (password field at ${figure(key, (s) => s.unlockShownMs)} ms, drawn ${figure(key, (s) => s.afterSubmitMs)} ms after submit)`
            : "";
        const goal = kind === "plain" ? `goal < 1000 ms: ${verdict(ms < 1000)}` : "";
        const rows = figure(key, (s) => s.rowsMs);
        const rowsGoal = kind === "plain" ? `goal < 1000 ms: ${verdict(rows < 1000)}` : "";
        console.log(
          `  ${peer.padEnd(8)} ${kind.padEnd(9)} last time's rows drawn ${Number.isNaN(rows) ? "  none" : String(rows).padStart(6) + " ms"}   ${rowsGoal.padEnd(24)} in ${withRows(key)} of ${starts(key)} starts`,
        );
        console.log(
          `  ${peer.padEnd(8)} ${kind.padEnd(9)} live list drawn        ${String(ms).padStart(6)} ms   ${goal.padEnd(24)} PSS ${mib(figure(key, (s) => s.pssKiB)).padStart(8)} in ${figure(key, (s) => s.processes)} processes${unlock}`,
        );
      }
    }
    // Where the time went: the page's marks, from the start of the process.
    const PHASES: [string, string][] = [
      ["entry", "entry run"],
      ["mended", "records mended"],
      ["page", "page's modules loaded"],
      ["key", "key and envelope opened"],
      ["rows", "last time's rows drawn"],
      ["root", "root document loaded"],
      ["ready", "space ready"],
      ["list", "first list draw"],
      ["texts", "search index's sealed texts opened"],
    ];
    console.log("phases, ms from the start (medians; — where the page sets no mark):");
    for (const kind of ["plain", "encrypted"] as Kind[]) {
      for (const peer of PEERS) {
        const key = `${peer}-${kind}`;
        const parts = PHASES.map(([name, label]) => {
          const values = (samples.get(key) ?? []).flatMap((s) => (name in s.phases ? [s.phases[name]!] : []));
          return `${label} ${values.length ? median(values) : "—"}`;
        });
        console.log(`  ${peer.padEnd(8)} ${kind.padEnd(9)} ${parts.join(" · ")} · drawn ${figure(key, (s) => s.drawnMs)}`);
      }
    }
    // PSS counts a library's pages in part, by how many processes on the machine map them now
    // (other copies of WebKit or Chromium move it); anonymous memory is each process's own heaps.
    for (const [what, pick] of [
      ["PSS", (s: Sample) => s.pssSplitKiB],
      ["anonymous memory", (s: Sample) => s.anonSplitKiB],
    ] as const) {
      console.log(`${what} by process at that moment (medians):`);
      for (const peer of PEERS) {
        const key = `${peer}-plain`;
        const all = samples.get(key) ?? [];
        const names = [...new Set(all.flatMap((s) => Object.keys(pick(s))))].sort();
        const parts = names.map((n) => `${n} ${mib(figure(key, (s) => pick(s)[n] ?? 0))}`);
        const total = figure(key, (s) => Object.values(pick(s)).reduce((a, b) => a + b, 0));
        console.log(`  ${peer.padEnd(8)} plain     ${mib(total).padStart(8)}: ${parts.join(", ")}`);
      }
    }
    for (const kind of ["plain", "encrypted"] as Kind[]) {
      for (const peer of PEERS) {
        const key = figure(`${peer}-${kind}`, (s) => s.firstKeyMs);
        console.log(
          `  ${peer} ${kind}: first key in the list's search right after the list is drawn, to the hits laid out: ${key.toFixed(1)} ms   goal < 50 ms: ${verdict(key < 50)}`,
        );
      }
    }
    for (const peer of PEERS) {
      for (const [what, pick] of [
        ["live list", (s: Sample) => s.drawnMs],
        ["last time's rows", (s: Sample) => s.rowsMs],
      ] as const) {
        const plain = figure(`${peer}-plain`, pick);
        const sealed = figure(`${peer}-encrypted`, pick);
        console.log(
          `  ${peer}: ${what}, encrypted / plain = ${(sealed / plain).toFixed(2)}   goal ≤ 1.3: ${verdict(sealed / plain <= 1.3)}`,
        );
      }
    }
    if (!PEERS.includes("host") || !PEERS.includes("host-gl") || !PEERS.includes("chromium")) return;
    const hostPss = figure("host-plain", (s) => s.pssKiB);
    const glPss = figure("host-gl-plain", (s) => s.pssKiB);
    const peerPss = figure("chromium-plain", (s) => s.pssKiB);
    console.log(
      `  host PSS ${mib(hostPss)} (${mib(glPss)} made to composite with GL)   goal < 400 MiB: ${verdict(hostPss < 400 * 1024)}`,
    );
    console.log(
      `  host PSS ${mib(hostPss)} beside Chromium's ${mib(peerPss)}   goal: host at or below Chromium: ${verdict(hostPss <= peerPss)}`,
    );
    // The same moment without the libraries: what each engine's processes hold of their own.
    const anon = (key: string) =>
      figure(key, (s) => Object.values(s.anonSplitKiB).reduce((a, b) => a + b, 0));
    console.log(
      `  host anonymous memory ${mib(anon("host-plain"))} beside Chromium's ${mib(anon("chromium-plain"))} (PSS shares a library's pages among every program on the machine mapping it)`,
    );
  }
}

await main();