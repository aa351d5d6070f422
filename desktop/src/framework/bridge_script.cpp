/*
 * Builds two scripts that together carry calls from the page to the host and answers back. The
 * first gives the page its invoke function and keeps the pending promises; the second alone talks
 * to the WebKit message handler. They share no variables and meet only through window events whose
 * details are JSON strings. The second must be listening before the first call is made, or that
 * call's event is lost and its promise stays pending. Beside the calls, the first tracks
 * unfinished database writes and the second counts and keeps early keys.
 */
#include "bridge_script.hpp"

#include "bridge.hpp"

namespace mivo {

// Both values enter the script through dump_json, so quotes and backslashes in them are escaped
// and the result is a complete string literal: a label of main becomes "main" with its quotes.
// Pasting the raw text instead would let a quote in it break the script.
std::string page_world_script(const std::string& label, const std::string& version) {
  // The test for __MIVO_INTERNALS__ makes a second run do nothing; otherwise
  // IDBDatabase.prototype.transaction would be wrapped twice and each write counted twice. The
  // first invoke takes id 1, stores its promise under 1 and sends {id: 1, text}; the reply event
  // with id 1 settles and removes it. For the closing wait, say one write is open: its end brings
  // `writing` to 0 and starts a timer. If another write begins before the timer fires, `waiting`
  // stays true and that write's end calls settle again. `settling` keeps a second timer from
  // starting meanwhile.
  return R"JS((() => {
  if (location.protocol !== "mivo:" || window.top !== window || window.__MIVO_INTERNALS__) return;
  const pending = new Map();
  const handlers = new Map();
  let seq = 0;
  window.addEventListener("mivo-bridge-reply", (e) => {
    if (typeof e.detail !== "string") return;
    let msg;
    try { msg = JSON.parse(e.detail); } catch { return; }
    const p = pending.get(msg.id);
    if (!p) return;
    pending.delete(msg.id);
    let r;
    try { r = JSON.parse(msg.answer); } catch { r = { ok: false, error: "unreadable answer" }; }
    if (r.ok) p.resolve(r.value); else p.reject(r.error);
  });
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    let text;
    try { text = JSON.stringify({ cmd: String(cmd), args: args ?? {} }); }
    catch (err) { reject(String(err && err.message || err)); return; }
    const id = ++seq;
    pending.set(id, { resolve, reject });
    window.dispatchEvent(new CustomEvent("mivo-bridge-call", { detail: JSON.stringify({ id, text }) }));
  });
  const internals = Object.freeze({
    invoke,
    metadata: Object.freeze({ currentWindow: Object.freeze({ label: )JS" +
         dump_json(label) + R"JS( }) }),
    async listen(event, handler) {
      const id = await invoke("plugin:event|listen", { event });
      handlers.set(id, handler);
      return () => { handlers.delete(id); return invoke("plugin:event|unlisten", { event, eventId: id }); };
    },
    deliver(message) {
      for (const id of message.ids) {
        const h = handlers.get(id);
        if (h) try { h({ event: message.event, id, payload: message.payload }); } catch (err) { console.error(err); }
      }
    },
    // The keys typed before the page asked, from the document's start, in order; once.
    keysBeforePage() {
      let text = "[]";
      const take = (e) => { if (typeof e.detail === "string") text = e.detail; };
      window.addEventListener("mivo-early-keys", take);
      window.dispatchEvent(new Event("mivo-early-keys-ask"));
      window.removeEventListener("mivo-early-keys", take);
      try { return JSON.parse(text); } catch { return []; }
    },
    // A write the page has begun that is still on its way to a transaction (behind a seal, an
    // open, other work): a closing window waits for it as for an open transaction.
    leavingWrite(work) {
      held += 1;
      Promise.resolve(work).then(release, release);
      function release() {
        held -= 1;
        settle();
      }
    },
  });
  // A closing window waits for the page's writes: a transaction's commit leaves only after its
  // requests have come back, and a page torn down before that loses the write. Writes the page
  // starts while the window waits are waited for too.
  let writing = 0;
  let held = 0;
  let waiting = false;
  let settling = false;
  // Answered a turn after the last write ended, and only if none began meanwhile: what an ended
  // write's follower starts once its awaits come back has opened its transaction by then.
  function settle() {
    if (!waiting || settling || writing > 0 || held > 0) return;
    settling = true;
    setTimeout(() => {
      settling = false;
      if (!waiting || writing > 0 || held > 0) return;
      waiting = false;
      window.dispatchEvent(new Event("mivo-writes-done"));
    });
  }
  const transaction = IDBDatabase.prototype.transaction;
  IDBDatabase.prototype.transaction = function (...args) {
    const tx = transaction.apply(this, args);
    if (tx.mode === "readwrite") {
      writing += 1;
      let ended = false;
      const end = () => {
        if (ended) return;
        ended = true;
        writing -= 1;
        settle();
      };
      // A failed request the page handles leaves the transaction going: only these end it.
      tx.addEventListener("complete", end);
      tx.addEventListener("abort", end);
    }
    return tx;
  };
  // Cancelled when this page can answer; answered once nothing is being written.
  window.addEventListener("mivo-writes-wait", (e) => {
    e.preventDefault();
    waiting = true;
    settle();
  });
  Object.defineProperty(window, "__MIVO_INTERNALS__", { value: internals });
  Object.defineProperty(window, "__MIVO__", {
    value: Object.freeze({ shell: "linux", version: )JS" +
         dump_json(version) + R"JS( }),
  });
})();)JS";
}

// Takes no parameters, as nothing in this script depends on the window. It posts only the inner
// text to the host; the id stays on the page side, held in the closure until the host's promise
// settles, so answers may come back in any order.
std::string bridge_world_script() {
  // A refused post is turned into the same {ok: false, error} text as a failed command, so the
  // page's promise is rejected instead of hanging. The key listeners run in the capture phase on
  // the window, ahead of handlers on the elements themselves. `early` is null once the keys were
  // handed over or a field took the focus, and a later request then gets an empty list. The total
  // in `keys` goes on counting after that, and also past the 256 kept keys. The early-keys answer
  // is sent inside the asking event's dispatch, which the page side relies on, as it stops
  // listening right afterwards.
  return R"JS((() => {
  if (location.protocol !== "mivo:" || window.top !== window) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mivo;
  if (!handler) return;
  // Counts the keys this page has been handed, so a closing window can wait for the last ones.
  // And keeps, in order, those typed before the page's own scripts could listen, until the page
  // asks for them once: a window typed into as it opens would lose them. A field that takes the
  // focus ends the keeping, as what goes there is not for the page to replay.
  let keys = 0;
  let early = [];
  window.addEventListener("keydown", (e) => {
    keys += 1;
    if (!early || early.length >= 256) return;
    early.push({ key: e.key, ctrlKey: e.ctrlKey, altKey: e.altKey, metaKey: e.metaKey,
                 isComposing: e.isComposing });
  }, true);
  window.addEventListener("focusin", (e) => {
    const t = e.target;
    if (t instanceof Element && (t.isContentEditable || t.closest("input, textarea, select")))
      early = null;
  }, true);
  window.addEventListener("mivo-early-keys-ask", () => {
    const list = early ?? [];
    early = null;
    window.dispatchEvent(new CustomEvent("mivo-early-keys", { detail: JSON.stringify(list) }));
  });
  globalThis.mivoKeysSeen = () => keys;
  const answer = (id, text) => window.dispatchEvent(
    new CustomEvent("mivo-bridge-reply", { detail: JSON.stringify({ id, answer: text }) }));
  window.addEventListener("mivo-bridge-call", (e) => {
    if (typeof e.detail !== "string") return;
    let call;
    try { call = JSON.parse(e.detail); } catch { return; }
    if (typeof call.id !== "number" || typeof call.text !== "string") return;
    handler.postMessage(call.text).then(
      (text) => answer(call.id, String(text)),
      (err) => answer(call.id, JSON.stringify({ ok: false, error: String(err && err.message || err) })));
  });
})();)JS";
}

}  // namespace mivo
