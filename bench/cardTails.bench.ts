// What putting merged card tails back costs a deck: a look over all of it (a load, a long
// catch-up) and a look at the lines that arrived (another device typing on a card's line).
import * as Y from "yjs";
import { Workspace } from "../packages/core/src/index.ts";
import { placeCardTails } from "../packages/core/src/cardTailPlaces.ts";
import { middle, timedRuns } from "./timing.ts";

const median = (runs: number, fn: () => void): number => middle(timedRuns(runs, fn));

const ms = (n: number) => `${n.toFixed(2)} ms`;

/** A deck reviewed twice card by card, each review its own edit, as the study screen writes them. */
function reviewedDeck(cards: number): Uint8Array {
  const deck = new Y.Doc({ gc: false });
  const md = deck.getText("md");
  const lines = Array.from({ length: cards }, (_, i) => `question ${i} :: answer ${i}`);
  md.insert(0, lines.join("\n"));
  for (const tail of [" // 260301 1 0", " // 260304 3 0"]) {
    let end = -1;
    for (let i = 0; i < cards; i++) {
      end += 1 + lines[i]!.length;
      const old = / \/\/ .*$/.exec(lines[i]!)?.[0].length ?? 0;
      deck.transact(() => {
        if (old) md.delete(end - old, old);
        md.insert(end - old, tail);
      });
      lines[i] = lines[i]!.slice(0, lines[i]!.length - old) + tail;
      end += tail.length - old;
    }
  }
  return Y.encodeStateAsUpdate(deck);
}

for (const cards of [2_000, 10_000]) {
  const stored = reviewedDeck(cards);
  const bare = median(11, () => Y.applyUpdate(new Y.Doc({ gc: false }), stored));
  const loaded = new Y.Doc({ gc: false });
  Y.applyUpdate(loaded, stored);
  const look = median(21, () => placeCardTails(loaded.getText("md")));
  console.log(
    `${cards} reviewed cards: a look over the whole deck ${ms(look)}, its load into a bare ` +
      `document ${ms(bare)}   goal: the look ≤ 0.5× the load`,
  );

  const space = new Workspace("bench");
  const id = space.createNote({ tags: ["cards"] }).id;
  Y.applyUpdate(space.noteBody(id), stored, "peer");
  const other = new Y.Doc({ gc: false });
  Y.applyUpdate(other, stored);
  let key = 0;
  const keystroke = median(51, () => {
    const before = Y.encodeStateVector(other);
    other.getText("md").insert(10 + (key++ % 5), "x");
    Y.applyUpdate(space.noteBody(id), Y.encodeStateAsUpdate(other, before), "peer");
  });
  console.log(
    `${cards} reviewed cards: another device's keystroke on a card's line, looked at, ` +
      `${ms(keystroke)}   goal: ≤ 4 ms, a quarter of a frame`,
  );
}
