// Pages for the host's display tests. The role comes from the query; each role reports what it
// saw by setting its own window's title through the bridge: "done:" followed by JSON.
const host = window.__MIVO_INTERNALS__;
const params = new URLSearchParams(location.search);
const role = params.get("role") ?? (params.get("note") ? "note" : "main");
const report = (value) => host.invoke("plugin:window|set_title", { value: "done:" + JSON.stringify(value) });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function basics() {
  const out = { secure: isSecureContext, protocol: location.protocol, shell: window.__MIVO__?.shell };
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode("mivo"));
  out.digestBytes = digest.byteLength;
  const key = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt"]);
  out.keyType = key.type;
  out.storageEstimate = typeof navigator.storage?.estimate === "function";
  out.indexedDB = await new Promise((resolve) => {
    const req = indexedDB.open("mivo:fixture");
    req.onsuccess = () => { req.result.close(); resolve(true); };
    req.onerror = () => resolve(false);
  });
  let violations = 0;
  document.addEventListener("securitypolicyviolation", () => violations++);
  const s = document.createElement("script");
  s.textContent = "window.inlineRan = true";
  document.head.appendChild(s);
  await sleep(100);
  out.inlineRan = window.inlineRan === true;
  out.violations = violations;
  out.inlineStyle = getComputedStyle(document.getElementById("styled")).color;
  out.nativePaste = await host.invoke("native_paste", {});
  out.unknown = await host.invoke("no_such_command", {}).then(() => "resolved", (e) => e);
  out.badArgs = await host.invoke("paint_title_bar", { dark: "true" }).then(() => "resolved", (e) => e);
  out.uncloneable = await host.invoke("native_paste", { n: 10n }).then(() => "resolved", (e) => typeof e);
  return out;
}

async function main() {
  const out = await basics();
  await leavingDb;
  localStorage.setItem("mivo:fixture", "shared");
  const key = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt", "decrypt"]);
  const channel = new BroadcastChannel("mivo:fixture-session");
  channel.onmessage = (e) => {
    if (e.data?.type === "request") channel.postMessage({ type: "grant", key });
  };
  out.opened = await host
    .invoke("plugin:webview|create_webview_window", {
      options: { label: "note-t", url: "index.html?note=t", title: "Note", width: 480, height: 640 },
    })
    .then(() => true, (e) => String(e));
  await report(out);
}

async function note() {
  const channel = new BroadcastChannel("mivo:fixture-session");
  const key = await new Promise((resolve) => {
    channel.onmessage = (e) => e.data?.type === "grant" && resolve(e.data.key);
    const ask = () => channel.postMessage({ type: "request" });
    ask();
    setInterval(ask, 100);
  });
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const sealed = await crypto.subtle.encrypt({ name: "AES-GCM", iv }, key, new Uint8Array([1, 2, 3]));
  await leavingDb;
  await report({
    storage: localStorage.getItem("mivo:fixture"),
    isCryptoKey: key instanceof CryptoKey,
    extractable: key.extractable,
    sealedBytes: sealed.byteLength,
  });
}

async function escape() {
  // Every way out of our page: the top frame, a frame of another origin, a new window. A page
  // that left and came back would be a second load in this tab's session storage; WebKit's
  // performance.timeOrigin is no such mark, as it moves with every change of the wall clock.
  const loads = Number(sessionStorage.getItem("mivo:fixture-loads") ?? 0) + 1;
  sessionStorage.setItem("mivo:fixture-loads", String(loads));
  const before = location.href;
  location.href = "https://example.invalid/";
  await sleep(300);
  window.open("https://example.invalid/", "_blank");
  const frame = document.createElement("iframe");
  frame.sandbox = "allow-scripts";
  frame.srcdoc = `<script>
    let reach = "none";
    try { if (window.webkit?.messageHandlers?.mivo) reach = "handler"; } catch {}
    try { if (parent.__MIVO_INTERNALS__) reach = "parent"; } catch {}
    parent.postMessage({ reach }, "*");
  <\/script>`;
  const fromFrame = new Promise((resolve) => addEventListener("message", (e) => resolve(e.data), { once: true }));
  document.body.appendChild(frame);
  const frameSaw = await Promise.race([fromFrame, sleep(2000).then(() => ({ reach: "silent" }))]);
  await report({
    stayed: loads === 1 && location.href === before && location.protocol === "mivo:",
    topHandler: typeof window.webkit?.messageHandlers?.mivo,
    frame: frameSaw.reach,
  });
}

// What a page keeps on leaving must be written before the program ends.
addEventListener("pagehide", () => localStorage.setItem("mivo:fixture-left", role));
// And what it writes to IndexedDB as it goes, at the first word that it goes, as the app's stores
// do: the database is open beforehand, since nothing awaited then is sure to run. Each window
// writes to a store of its own in one database, as the windows share the space's root database.
const leavingDb = new Promise((resolve) => {
  const req = indexedDB.open("mivo:fixture-left", 1);
  req.onupgradeneeded = () => {
    for (const name of ["main", "note"]) req.result.createObjectStore(name, { autoIncrement: true });
  };
  req.onsuccess = () => resolve(req.result);
  req.onerror = () => resolve(null);
});
let leavingWritten = false;
leavingDb.then((db) => {
  const write = () => {
    if (!db || leavingWritten || !db.objectStoreNames.contains(role)) return;
    leavingWritten = true;
    // A write that takes a while, as a big note's does: requests one after another, each sent
    // once the last has come back, for longer than a blank page takes to load.
    const tx = db.transaction(role, "readwrite");
    const store = tx.objectStore(role);
    const until = Date.now() + 300;
    const next = () => {
      if (Date.now() < until) store.count().onsuccess = next;
    };
    store.add(role).onsuccess = next;
    // And one that first waits on other work, as a note's derived data waits on its seal: it
    // begins once the first has ended, on a connection of its own, and the host is told of it.
    const late = new Promise((resolve) => tx.addEventListener("complete", resolve))
      .then(() => new Promise((resolve) => setTimeout(resolve)))
      .then(() => new Promise((resolve) => {
        const req = indexedDB.open("mivo:fixture-left", 1);
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => resolve(null);
      }))
      .then((other) => new Promise((resolve) => {
        if (!other) return resolve();
        const later = other.transaction(role, "readwrite");
        later.objectStore(role).add(role + " late");
        later.oncomplete = later.onabort = () => resolve();
      }));
    host.leavingWrite?.(late);
  };
  addEventListener("pagehide", write);
  document.addEventListener("visibilitychange", () => document.visibilityState === "hidden" && write());
});
// Every key a note window was handed, kept at once: a window closed right after typing must have
// had them all first.
if (role === "note") {
  addEventListener("keydown", (e) => {
    localStorage.setItem("mivo:fixture-keys", (localStorage.getItem("mivo:fixture-keys") ?? "") + e.key);
  });
}

async function download() {
  // The host tells the page when the file is saved: a restore waits for its safety copy.
  const ended = new Promise((resolve) => {
    window.addEventListener("mivo-download", (e) => resolve(e.detail), { once: true });
    setTimeout(() => resolve(null), 10000);
  });
  const a = document.createElement("a");
  a.href = URL.createObjectURL(new Blob(["# saved"], { type: "text/markdown" }));
  a.download = "notes.md";
  document.body.appendChild(a);
  a.click();
  const end = await ended;
  await report({ clicked: true, stayed: location.protocol === "mivo:", ended: end });
}

async function check() {
  const db = await leavingDb;
  const stored = await new Promise((resolve) => {
    const tx = db.transaction(["main", "note"]);
    const all = ["main", "note"].map((name) => tx.objectStore(name).getAll());
    tx.oncomplete = () => resolve(all.flatMap((req) => req.result));
    tx.onerror = () => resolve(String(tx.error));
  });
  await report({ left: localStorage.getItem("mivo:fixture-left"), stored });
}

// The portable self-update end to end: the update, then the restart into the new build.
async function update() {
  const info = await host.invoke("portable_info", {});
  const mark = (name, text) =>
    host.invoke("plugin:fs|write_text_file", { path: `${info.backups_dir}/${name}`, contents: text });
  try {
    await host.invoke("portable_update", { url: params.get("url"), signature: params.get("signature") });
  } catch (e) {
    await mark("updated.txt", String(e));
    return;
  }
  await mark("updated.txt", "ok");
  await host.invoke("plugin:process|restart", {});
}

async function started() {
  const info = await host.invoke("portable_info", {});
  await host.invoke("portable_started", {});
  await host.invoke("plugin:fs|write_text_file", { path: `${info.backups_dir}/started.txt`, contents: "ok" });
}

({ main, note, escape, check, download, update, started })[role]?.().catch((e) => report({ error: String(e && e.stack || e) }));
