// What putting merged card tails back costs a deck: a look over all of it (a load, a long
// catch-up) and a look at one line (another device typing on a card's line).
import * as Y from "yjs";
import { Workspace } from "../packages/core/src/index.ts";
import { placeCardTails } from "../packages/core/src/cardTailPlaces.ts";

const CARDS = Number(process.env.CARDS ?? 2_000);

function time(label: string, runs: number, fn: () => void): void {
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    fn();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  const median = samples[Math.floor(samples.length / 2)]!;
  console.log(
    `${label.padEnd(44)} median ${median.toFixed(2)} ms  (best ${samples[0]!.toFixed(2)} ms, ${runs} runs)`,
  );
}

// A deck reviewed twice card by card, each review its own edit, as the study screen writes them.
const deck = new Y.Doc({ gc: false });
const md = deck.getText("md");
md.insert(0, Array.from({ length: CARDS }, (_, i) => `question ${i} :: answer ${i}`).join("\n"));
for (const tail of [" // 260301 1 0", " // 260304 3 0"]) {
  let end = -1;
  for (;;) {
    end = md.toString().indexOf("\n", end + 1);
    const lineEnd = end < 0 ? md.length : end;
    const line = md.toString().slice(md.toString().lastIndexOf("\n", lineEnd - 1) + 1, lineEnd);
    const old = / \/\/ .*$/.exec(line)?.[0].length ?? 0;
    deck.transact(() => {
      if (old) md.delete(lineEnd - old, old);
      md.insert(lineEnd - old, tail);
    });
    if (end < 0) break;
    end += tail.length - old;
  }
}
const stored = Y.encodeStateAsUpdate(deck);
console.log(`a deck of ${CARDS} reviewed cards, ${md.length} characters`);

time("a look over the whole deck", 21, () => placeCardTails(md));
const space = new Workspace("bench");
const id = space.createNote({ tags: ["cards"] }).id;
const root = Y.encodeStateAsUpdate(space.doc);
time("load into a bare document", 11, () => Y.applyUpdate(new Y.Doc({ gc: false }), stored));
time("load into a note body, looked over", 11, () => {
  const ws = new Workspace("bench");
  Y.applyUpdate(ws.doc, root);
  Y.applyUpdate(ws.noteBody(id), stored, "peer");
});
const ws = new Workspace("bench");
Y.applyUpdate(ws.doc, root);
Y.applyUpdate(ws.noteBody(id), stored, "peer");
const other = new Y.Doc({ gc: false });
Y.applyUpdate(other, stored);
let key = 0;
time("another device's keystroke on a card's line", 51, () => {
  const before = Y.encodeStateVector(other);
  other.getText("md").insert(10 + (key++ % 5), "x");
  Y.applyUpdate(ws.noteBody(id), Y.encodeStateAsUpdate(other, before), "peer");
});
