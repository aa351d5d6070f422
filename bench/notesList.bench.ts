// The notes list over 10,000 notes of about 2 KB: the rows of a filter in each order with their
// previews, and the rows of a query, beside the floor of sorting the same records by one string
// field. The list recomputes after every transaction, so a recomputation has to stay well under a
// frame's worth of a person's patience (goal: under 50 ms at 10,000 notes).
import { Workspace } from "../packages/core/src/index.ts";
import { listEntries } from "../apps/client/src/panels/notes/noteList.ts";
import { notePreview, type NoteSort } from "../apps/client/src/panels/notes/noteSort.ts";
import { middle, timedRuns } from "./timing.ts";

const NOTES = 10_000;
const WORDS = "plan meeting project report review budget garden travel письмо встреча отчёт".split(
  " ",
);

let seed = 7;
function random(n: number): number {
  seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
  return seed % n;
}

function body(i: number): string {
  const lines = [`# Note ${i}`, ""];
  for (let l = 0; l < 30; l++) {
    const words = Array.from({ length: 10 }, () => WORDS[random(WORDS.length)]!);
    lines.push(
      (l % 4 === 0 ? "- [ ] **" : "") + words.join(" ") + (l % 4 === 0 ? "** [[x|alias]]" : ""),
    );
  }
  return lines.join("\n");
}

const ws = new Workspace("bench", { now: () => 1_700_000_000_000 + random(1e9) });
const texts = new Map<string, string>();
ws.transact(() => {
  for (let i = 0; i < NOTES; i++) {
    const note = ws.createNote({
      title: `Note ${i} ${WORDS[i % WORDS.length]}`,
      tags: i % 3 ? ["home"] : ["work"],
    });
    texts.set(note.id, body(i));
    if (i % 500 === 0) ws.pinNote(note.id);
  }
});
// The page's index hands out the same documents until a text changes, as here.
const docs = ws
  .listNotes()
  .map((n) => ({ id: n.id, title: n.title, tags: n.tags, text: texts.get(n.id)! }));
const services = { searchDocs: () => docs };

const time = (runs: number, fn: () => unknown): number => middle(timedRuns(runs, fn));
const ms = (v: number) => `${v.toFixed(1)} ms`;

const floor = time(7, () => [...ws.listNotes()].sort((a, b) => (a.updated < b.updated ? 1 : -1)));
console.log(`floor: listNotes + sort by one field, ${NOTES} notes: ${ms(floor)}`);
const ids = ws.listNotes().map((n) => n.id);
for (const sort of ["updated", "created", "title"] as NoteSort[]) {
  // Every note sorted: the order or the filter changed, or the first draw.
  const whole: number[] = [];
  for (let run = 0; run < 7; run++) {
    listEntries(ws, services, { kind: "tag", path: "home" }, "", sort);
    const start = performance.now();
    listEntries(ws, services, { kind: "all" }, "", sort);
    whole.push(performance.now() - start);
  }
  const rows = whole.sort((a, b) => a - b)[3]!;
  // After one note's change (a pause in typing): what the list does after most transactions.
  const changed = time(7, () => {
    ws.updateNote(ids[random(NOTES)]!, { title: `Renamed ${random(NOTES)}` });
    return listEntries(ws, services, { kind: "all" }, "", sort);
  });
  console.log(
    `notes list, order ${sort}: ${ms(rows)} sorting every note, ${ms(changed)} after one note's change (goal < 50 ms)`,
  );
  if (sort === "title") {
    console.log(
      `  title order: ${(rows / floor).toFixed(2)}× the floor   goal: ≤ 1.5× (titles placed once, until they change)`,
    );
  }
}
const visible = listEntries(ws, services, { kind: "all" }, "", "updated").slice(0, 40);
const previews = time(7, () =>
  visible.map((e) => notePreview(texts.get(e.note.id)!, e.note.title)),
);
console.log(`previews of 40 visible rows: ${ms(previews)}`);
const hits = time(7, () =>
  listEntries(ws, services, { kind: "tag", path: "work" }, "plan budget", "updated"),
);
console.log(`query "plan budget" under a tag filter: ${ms(hits)} (goal < 50 ms)`);
