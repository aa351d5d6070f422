// Sync through the fake server, as a person feels it:
// 1. an edit on one page reaching the other page's text (two Chromium profiles, encrypted),
//    beside a bare WebSocket round trip through the same server. Goal: p95 under 100 ms. (Real
//    keys to a visible editor, through the whole page, are measured by syncSoak.bench.ts.)
// 2. a fresh profile pulling an encrypted space of 10,000 notes until every body is stored and
//    indexed, split by phase, with its heap, key-value bytes and the bytes it sent back, beside
//    its floor: IndexedDB alone making one database per body. Goal: under 15 s.
//    Then the same profile handing all its notes to a server that holds none of them.
// 3. the fake's memory per connected device on 1,000 notes, beside bare sockets.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { chromium, type Browser, type Page } from "@playwright/test";
import { WebSocket, WebSocketServer } from "ws";
import { toBase64 } from "@mivo/core";
import { buildPageScript } from "../e2e/buildPageScript.ts";
import { seedEncryptedSpace } from "../e2e/fixtures/encryptedSpace.ts";
import type { SyncHarness } from "../e2e/fixtures/syncHarness.ts";
import { benchChromium } from "./pageBench.ts";
import {
  startFakeServices,
  type FakeServices,
  type NamespaceState,
} from "../tools/fake-services/src/index.ts";

const SPACE = "01HZBENCHSYNC0000000000000";
const SALT = "bench-salt";
const PATH = "/sync-bench.html";
const EDITS = Number(process.env.MIVO_BENCH_EDITS ?? 40);
const NOTES = Number(process.env.MIVO_BENCH_NOTES ?? 10_000);
const PULL_LIMIT_MS = 300_000;
const LAUNCH = benchChromium(["--enable-precise-memory-info"]);

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))]!;
};
const ms = (n: number) => `${n.toFixed(1)} ms`;
const mb = (n: number) => `${(n / 1_048_576).toFixed(1)} MB`;

type Call = <K extends keyof SyncHarness>(
  page: Page,
  name: K,
  ...args: Parameters<SyncHarness[K]>
) => Promise<Awaited<ReturnType<SyncHarness[K]>>>;
const call: Call = (page, name, ...args) =>
  page.evaluate(
    ([n, a]) =>
      (window as unknown as { mivoSync: Record<string, (...x: unknown[]) => unknown> }).mivoSync[
        n
      ]!(...a),
    [name, args] as const,
  ) as never;

async function serveHarness(): Promise<{ origin: string; server: Server }> {
  const script = await buildPageScript(
    new URL("../e2e/fixtures/syncHarness.ts", import.meta.url),
    "MivoSyncHarness",
  );
  const html = `<!doctype html><meta charset="utf-8"><script>${script}</script>`;
  // A loopback server of its own: Chromium keeps routed pages away from loopback sockets.
  const server = createServer((req, res) => {
    if (req.url !== PATH) return void res.writeHead(404).end();
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(html);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { origin: `http://127.0.0.1:${(server.address() as AddressInfo).port}`, server };
}

async function harnessPage(browser: Browser, origin: string): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  page.on("console", (msg) => {
    if (msg.type() === "error") console.error(`page: ${msg.text()}`);
  });
  await page.goto(origin + PATH);
  return page;
}

async function waitFor(check: () => Promise<boolean>, limitMs: number): Promise<boolean> {
  const end = Date.now() + limitMs;
  while (Date.now() < end) {
    if (await check()) return true;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return false;
}

async function editLatency(browser: Browser, origin: string, fake: FakeServices): Promise<void> {
  const token = "bench-latency";
  const rawKey = toBase64(crypto.getRandomValues(new Uint8Array(32)));
  const options = { spaceId: SPACE, url: fake.syncUrl, token, rawKey, nameSalt: SALT };
  const [a, b] = await Promise.all([harnessPage(browser, origin), harnessPage(browser, origin)]);
  await call(a, "open", options);
  await call(b, "open", options);
  const id = await call(a, "createNote", "Latency", "start");
  await waitFor(async () => (await call(b, "text", id)) === "start", 20_000);
  await call(b, "edit", id, ""); // B's editor stays on the note
  const edits: number[] = [];
  for (let i = 0; i < EDITS; i++) {
    const char = String.fromCharCode(97 + (i % 26));
    const expected = `${(await call(a, "text", id))!}${char}`;
    const arrived = call(b, "whenEndsWith", id, expected.slice(-8));
    const typed = await call(a, "keystroke", id, char);
    edits.push((await arrived) - typed);
  }
  const bare = await call(a, "bareRoundTrip", fake.syncUrl, "bench-bare", EDITS);
  const [em, e95, bm, b95] = [
    percentile(edits, 50),
    percentile(edits, 95),
    percentile(bare, 50),
    percentile(bare, 95),
  ];
  console.log(
    `an edit on one profile to the other profile's text: median ${ms(em)}, p95 ${ms(e95)} (goal: p95 under 100 ms)`,
  );
  console.log(`bare WebSocket round trip through the fake: median ${ms(bm)}, p95 ${ms(b95)}`);
  console.log(
    `ratio to the bare round trip: median ${(em / bm).toFixed(1)}×, p95 ${(e95 / b95).toFixed(1)}×`,
  );
  await Promise.all([a.context().close(), b.context().close()]);
}

async function freshPull(browser: Browser, origin: string, fake: FakeServices): Promise<void> {
  const token = "bench-pull";
  const raw = crypto.getRandomValues(new Uint8Array(32));
  const key = await crypto.subtle.importKey("raw", raw, "AES-GCM", false, ["encrypt", "decrypt"]);
  const { bytes: seeded } = await seedEncryptedSpace(fake, {
    token,
    key,
    spaceId: SPACE,
    nameSalt: SALT,
    count: NOTES,
  });
  const page = await harnessPage(browser, origin);
  const start = Date.now();
  await call(page, "open", {
    spaceId: SPACE,
    url: fake.syncUrl,
    token,
    rawKey: toBase64(raw),
    nameSalt: SALT,
  });
  // When each phase ended: every note known (the space's document), every body applied and on
  // disk (its cursor moved), every body indexed.
  const ended: Partial<Record<"known" | "stored" | "indexed", number>> = {};
  const done = await waitFor(async () => {
    const progress = await call(page, "pullProgress");
    for (const phase of ["known", "stored", "indexed"] as const)
      if (progress[phase] >= NOTES) ended[phase] ??= (Date.now() - start) / 1000;
    return ended.indexed !== undefined;
  }, PULL_LIMIT_MS);
  const seconds = (Date.now() - start) / 1000;
  const heap = await call(page, "heapBytes");
  const keyValue = await call(page, "keyValueBytes");
  const sentBack = fake.hub.bytesReceived(fake.namespaceOf(token));
  console.log(
    `fresh profile pulling ${NOTES} encrypted notes (${mb(seeded)} on the server) until stored and indexed: ` +
      `${done ? `${seconds.toFixed(1)} s` : `not finished in ${PULL_LIMIT_MS / 1000} s`} (goal: under 15 s)`,
  );
  const phase = (end?: number, from = 0) =>
    end === undefined ? "not reached" : `${(end - from).toFixed(1)} s`;
  console.log(
    `  by phase: space document and notes known ${phase(ended.known)}, ` +
      `bodies applied and on disk ${phase(ended.stored, ended.known)} more, ` +
      `indexed ${phase(ended.indexed, ended.stored)} more`,
  );
  console.log(
    `  heap ${mb(heap)}, key-value ${(keyValue / 1024).toFixed(1)} KB, sent back ${mb(sentBack)}`,
  );
  // The same profile reaching a server that holds none of it (another account, a server typed
  // by hand, a space moved into an account): every note goes up, a bounded number at a time.
  const handOverStart = Date.now();
  await call(page, "switchTarget", fake.syncUrl, "bench-hand-over");
  const handedOver = await waitFor(() => call(page, "uploaded"), PULL_LIMIT_MS);
  console.log(
    `the same profile handing its ${NOTES} notes to a server that holds none of them: ` +
      `${handedOver ? `${((Date.now() - handOverStart) / 1000).toFixed(1)} s` : `not finished in ${PULL_LIMIT_MS / 1000} s`}, ` +
      `${mb(fake.hub.bytesReceived(fake.namespaceOf("bench-hand-over")))} received by the server`,
  );
  await page.context().close();
  // One database per note body: the engine making as many, with nothing else, is the floor. In
  // a browser of its own: one that has just held ten thousand databases is slower at it.
  const clean = await chromium.launch(LAUNCH);
  try {
    const bare = await harnessPage(clean, origin);
    const floor = await call(
      bare,
      "databaseFloor",
      NOTES,
      Math.round((seeded * 3) / 4 / NOTES),
      48,
    );
    console.log(
      `  floor: IndexedDB alone making ${NOTES} databases of one record each, 48 at a time, as the pull does: ` +
        `${(floor / 1000).toFixed(1)} s (${(floor / NOTES).toFixed(2)} ms each)`,
    );
  } finally {
    await clean.close();
  }
}

const gc = () => (globalThis as { gc?: () => void }).gc?.();
function heapNow(): number {
  gc();
  gc();
  return process.memoryUsage().heapUsed;
}

function openSocket(url: string): Promise<WebSocket> {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    socket.once("open", () => resolve(socket));
    socket.once("error", reject);
  });
}

async function fakeMemory(fake: FakeServices): Promise<void> {
  const token = "bench-memory";
  const docs: NamespaceState["docs"] = new Map();
  const names = Array.from({ length: 1_000 }, (_, i) => `doc-${i}`);
  for (const name of names)
    docs.set(name, { clock: 1, snapshot: null, entries: [{ clock: 1, payload: "A".repeat(400) }] });
  fake.restoreState(token, { docs, sentUpTo: new Map() });
  const bare = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await new Promise((resolve) => bare.once("listening", resolve));
  const bareUrl = `ws://127.0.0.1:${(bare.address() as AddressInfo).port}`;
  for (const clients of [1, 10, 100]) {
    let before = heapNow();
    const sockets = await Promise.all(Array.from({ length: clients }, () => openSocket(bareUrl)));
    const barePer = (heapNow() - before) / clients;
    for (const s of sockets) s.close();
    await new Promise((resolve) => setTimeout(resolve, 200));
    before = heapNow();
    const devices = await Promise.all(
      Array.from({ length: clients }, () => openSocket(`${fake.syncUrl}?token=${token}`)),
    );
    await Promise.all(
      devices.map(
        (socket) =>
          new Promise<void>((resolve) => {
            let answers = 0;
            socket.on("message", () => {
              if (++answers === names.length) resolve();
            });
            for (const doc of names) socket.send(JSON.stringify({ t: "sub", doc, since: 0 }));
          }),
      ),
    );
    const devicePer = (heapNow() - before) / clients;
    for (const s of devices) s.close();
    await new Promise((resolve) => setTimeout(resolve, 200));
    console.log(
      `fake memory, ${clients} device(s) following 1,000 notes: ${(devicePer / 1024).toFixed(1)} KB per device ` +
        `(bare socket: ${(barePer / 1024).toFixed(1)} KB; both ends counted)`,
    );
  }
  bare.close();
}

const fake = await startFakeServices();
const { origin, server } = await serveHarness();
const browser = await chromium.launch(LAUNCH);
try {
  await editLatency(browser, origin, fake);
  await freshPull(browser, origin, fake);
  await fakeMemory(fake);
} finally {
  await browser.close();
  server.closeAllConnections();
  server.close();
  await fake.close();
}
