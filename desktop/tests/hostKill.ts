// The host killed outright keeps what its page said was done. SIGKILL goes to the host alone, or
// to it and WebKit's processes at once so that nothing is flushed on the way out: as soon as the
// first run shows the main screen, then while a note is being typed into, in a password space
// and in a plain one. Each kill comes at a point the page itself tells; every word the page had
// stored must come back, whole and in order. WebKit's storage process is also killed alone: the
// page then asks for a restart, after which the word it could not store is back too.
// Usage: node --import tsx desktop/tests/hostKill.ts <page driver> (under a display).
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

const DRIVER = process.argv[2];
if (!DRIVER || !existsSync(DRIVER)) throw new Error(`no page driver at ${DRIVER}`);
const PASSWORD = "correct horse battery";
const CONFIRMED = 30;
const IN_FLIGHT = 12;

/** The processes below `root`, WebKit's among them (they run through the sandbox launcher). */
function family(root: number): number[] {
  const parents = new Map<number, number>();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // Gone while listed.
    }
  }
  const out = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (!out.has(pid) && out.has(parent)) grew = out.add(pid) !== undefined;
    }
  }
  return [...out];
}

/** Gone, or a zombie that only waits to be reaped. */
function ended(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
  } catch {
    return true;
  }
}

// What every script in the page starts with: finding things as a person does, by their names.
const PRELUDE = `
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A look that throws counts as not yet; the last error is told if it never holds.
const until = async (what, f, ms = 120000) => {
  const end = Date.now() + ms;
  let last = null;
  for (;;) {
    const v = await Promise.resolve().then(f).catch((error) => { last = error; });
    if (v) return v;
    if (Date.now() > end) throw new Error("never saw " + what + " (last error " + last + ") in: " + document.body.innerText.slice(0, 300));
    await sleep(20);
  }
};
const named = (el) => (el.getAttribute("aria-label") ?? el.textContent ?? "").trim();
const button = (name) => [...document.querySelectorAll("button")].find((b) => named(b) === name && !b.disabled);
const field = (label) => [...document.querySelectorAll("input, textarea")].find((i) =>
  i.getAttribute("aria-label") === label || [...(i.labels ?? [])].some((l) => l.textContent.trim() === label));
const fill = (el, value) => {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
  el.dispatchEvent(new Event("input", { bubbles: true }));
};
const request = (r) => new Promise((resolve, reject) => { r.onsuccess = () => resolve(r.result); r.onerror = () => reject(r.error); });
// The last record key of the one note's database, read through a connection of its own; opened
// only once the page has made it, since an open of a missing database would make it bare.
const lastKey = async () => {
  const name = await until("the note's database", async () =>
    (await indexedDB.databases()).map((d) => d.name).find((n) => n.includes(":note:")));
  const db = await request(indexedDB.open(name));
  try {
    const keys = await request(db.transaction("updates", "readonly").objectStore("updates").getAllKeys());
    return keys.length === 0 ? 0 : keys[keys.length - 1];
  } finally {
    db.close();
  }
};
// Types the words in order; each counts as stored once the note's database holds a record past
// the ones it held before the word.
const typeStored = async (from, to) => {
  for (let i = from; i < to; i++) {
    const word = "w" + String(i).padStart(3, "0");
    const before = await lastKey();
    document.execCommand("insertText", false, (i === 0 ? "" : " ") + word);
    await until("the word " + word + " stored", async () => (await lastKey()) > before);
  }
};
const newNote = async () => {
  (await until("the new note button", () => button("New note"))).click();
  const editor = await until("the editor", () => document.querySelector(".panel-editor .cm-content"));
  editor.focus();
  document.execCommand("insertText", false, "Kill test");
  document.execCommand("insertParagraph");
  await until("the second line", () => editor.querySelectorAll(".cm-line").length === 2);
};
const noteText = async () => {
  const row = await until("the note's row", () => document.querySelector(".note-row"));
  row.click();
  await until("the note's text", () => document.querySelector(".panel-editor .cm-content")?.textContent.includes("w000"));
  return [...document.querySelectorAll(".panel-editor .cm-line")].map((l) => l.textContent).join("\\n");
};
const mainScreen = () => until("the main screen", () => document.querySelector('[data-testid="app"]'));
const unlock = async () => {
  await until("the unlock screen", () => document.body.innerText.includes("This local vault is password-protected."));
  fill(await until("the password field", () => field("Local password")), ${JSON.stringify(PASSWORD)});
  (await until("the open button", () => button("Open"))).click();
  await mainScreen();
};
`;

/** The host with its page, driven line by line (desktop/bench/use.cpp). */
class Host {
  private readonly child: ChildProcess;
  get pid(): number {
    return this.child.pid!;
  }
  private next = 1;
  private readonly waiting = new Map<
    number,
    { resolve(v: unknown): void; reject(e: Error): void }
  >();
  private exited = false;

  constructor(data: string) {
    this.child = spawn(DRIVER!, [data], { stdio: ["pipe", "pipe", "inherit"] });
    createInterface({ input: this.child.stdout! }).on("line", (line) => {
      const message = JSON.parse(line) as {
        id?: number;
        value?: unknown;
        error?: string;
      };
      const call = message.id === undefined ? undefined : this.waiting.get(message.id);
      if (!call) return;
      this.waiting.delete(message.id!);
      if (message.error !== undefined) call.reject(new Error(message.error));
      else call.resolve(message.value);
    });
    this.child.on("exit", () => {
      this.exited = true;
      for (const call of this.waiting.values()) call.reject(new Error("the host ended"));
      this.waiting.clear();
    });
  }

  /** Runs `body` as an async function in the page, after the prelude; its value. */
  run<T>(body: string): Promise<T> {
    const id = this.next++;
    return new Promise<T>((resolve, reject) => {
      this.waiting.set(id, {
        resolve: resolve as (v: unknown) => void,
        reject,
      });
      this.child.stdin!.write(`${JSON.stringify({ id, js: PRELUDE + body })}\n`);
    });
  }

  /** Settles once the page has loaded and answers scripts; one sent earlier is lost to the load. */
  async loaded(): Promise<void> {
    for (;;) {
      const state = await this.run<string>(
        'return location.protocol === "mivo:" ? document.readyState : "";',
      ).catch(() => "");
      if (state === "complete") return;
      if (this.exited) throw new Error("the host ended before its page loaded");
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  /** Settles once the page has loaded again after it reloaded itself. */
  async reloaded(): Promise<void> {
    for (;;) {
      const done = await this.run<boolean>(
        'return performance.getEntriesByType("navigation")[0]?.type === "reload" && document.readyState === "complete";',
      ).catch(() => false);
      if (done) return;
      if (this.exited) throw new Error("the host ended before its page loaded again");
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  /**
   * SIGKILL to the host alone, or to it and every process under it at once; settles once all of
   * them have ended (WebKit's processes end on their own when the host is gone).
   */
  async kill(all: boolean): Promise<void> {
    const pids = family(this.pid);
    for (const pid of all ? pids : [this.pid]) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // Already gone.
      }
    }
    if (!this.exited) await new Promise((r) => this.child.once("exit", r));
    // Reparented to whatever reaps orphans here; each is looked at every 20 ms until it has ended
    // (a loop without pause would take a core from the very processes it waits for).
    while (!pids.every(ended)) await new Promise((r) => setTimeout(r, 20));
  }

  async quit(): Promise<void> {
    this.child.stdin!.end();
    if (!this.exited) await new Promise((r) => this.child.once("exit", r));
  }
}

function check(ok: boolean, what: string): void {
  if (!ok) throw new Error(what);
}

/** Every word up to `stored` came back, and what follows them is what was typed next, whole. */
function checkWords(text: string, stored: number, typed: number): string {
  const sent = Array.from({ length: typed }, (_, i) => `w${String(i).padStart(3, "0")}`);
  const [title, words = "", ...rest] = text.split("\n");
  const kept = words.split(" ");
  check(title === "Kill test" && rest.length === 0, `the note reads ${JSON.stringify(text)}`);
  check(
    kept.length >= stored && kept.every((word, i) => word === sent[i]),
    `stored ${stored} words, and the note came back as ${JSON.stringify(words)}`,
  );
  return `${stored} stored words, ${kept.length} came back`;
}

const FIRST_RUN = `
  (await until("the first-run screen", () => button("Start on this device only"))).click();
  fill(await until("the password field", () => field("Local password")), ${JSON.stringify(PASSWORD)});
  fill(field("Repeat password"), ${JSON.stringify(PASSWORD)});
  (await until("the start button", () => button("Start Mivo"))).click();
  const phrase = (await until("the recovery code", () => document.querySelector(".recovery-phrase"))).textContent.trim();
  fill(await until("the recovery field", () => field("Repeat the recovery code")), phrase.toUpperCase());
  (await until("the finish button", () => button("Finish setup"))).click();
  await mainScreen();
`;

/** A registry without key envelopes: a plain space, as an installation from before encryption has. */
async function plainSpace(host: Host): Promise<void> {
  await host.run(`
    localStorage.setItem("mivo:spaces", JSON.stringify([{ id: "default", name: "Space", added: new Date().toISOString() }]));
    localStorage.setItem("mivo:activeSpace", "default");
    setTimeout(() => location.reload());
  `);
  await host.reloaded();
}

async function inScratch(run: (data: string) => Promise<string>): Promise<string> {
  const data = mkdtempSync(join(tmpdir(), "mivo-kill-"));
  try {
    return await run(data);
  } finally {
    rmSync(data, { recursive: true, force: true });
  }
}

/** The host killed right after the first run, then while a note is typed into. */
function killedAndBack(all: boolean, sealed: boolean): Promise<string> {
  const opened = sealed ? "await unlock();" : "await mainScreen();";
  return inScratch(async (data) => {
    let host = new Host(data);
    await host.loaded();
    if (sealed) {
      // Killed as soon as the first run says done: the space and the key that opens it stay.
      await host.run(FIRST_RUN);
      await host.kill(all);
      host = new Host(data);
      await host.loaded();
    } else {
      await plainSpace(host);
    }
    await host.run(`
      ${opened}
      await newNote();
      await typeStored(0, ${CONFIRMED});
      // Words keep coming while the kill is on its way.
      (async () => {
        for (let i = ${CONFIRMED}; i < ${CONFIRMED + IN_FLIGHT}; i++) {
          document.execCommand("insertText", false, " w" + String(i).padStart(3, "0"));
          await sleep(0);
        }
      })();
    `);
    await host.kill(all);

    host = new Host(data);
    await host.loaded();
    const text = await host.run<string>(`
      ${opened}
      // The kill may come before the title is written: whatever the list says, the one note.
      const text = await noteText();
      // Opened, the note's title follows its first line again.
      await until("the title from the first line", () =>
        document.querySelector(".note-row-title")?.textContent.trim() === "Kill test");
      // And so does its search text, which the list's preview shows.
      await until("the search text from the body", () =>
        document.querySelector(".note-row-preview")?.dataset.preview?.startsWith("w000 w001 w002"));
      return text;
    `);
    await host.quit();
    return checkWords(text, CONFIRMED, CONFIRMED + IN_FLIGHT);
  });
}

/**
 * WebKit's storage process killed alone while a note is typed into: the page stops writing and
 * asks for a restart, and the change it could not write comes back with it.
 */
function storageKilledAndBack(): Promise<string> {
  return inScratch(async (data) => {
    const host = new Host(data);
    await host.loaded();
    await host.run(FIRST_RUN);
    await host.run(`
      await newNote();
      await typeStored(0, ${CONFIRMED});
    `);
    const storage = family(host.pid).filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitNetwork");
      } catch {
        return false;
      }
    });
    check(storage.length === 1, `WebKit's storage process among ${family(host.pid).length}`);
    process.kill(storage[0]!, "SIGKILL");
    while (!ended(storage[0]!)) await new Promise((r) => setTimeout(r, 20));
    await host.run(`
      document.execCommand("insertText", false, " w${String(CONFIRMED).padStart(3, "0")}");
      await until("the page to stop saving", () => button("Restart Mivo"));
      setTimeout(() => button("Restart Mivo").click());
    `);
    await host.reloaded();
    const text = await host.run<string>(`
      await unlock();
      return await noteText();
    `);
    await host.quit();
    return checkWords(text, CONFIRMED + 1, CONFIRMED + 1);
  });
}

console.log(`storage process killed: ${await storageKilledAndBack()}`);

for (const [what, all, sealed] of [
  ["a password space, the host and WebKit's processes at once", true, true],
  ["a password space, the host alone", false, true],
  ["a plain space, the host and WebKit's processes at once", true, false],
] as const) {
  console.log(`killed: ${what}: ${await killedAndBack(all, sealed)}`);
}
