import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import {
  Workspace,
  currentDeckTree,
  deckTree,
  loadDecks,
  parseCards,
  reviewCard,
  type Deck,
  type DeckSpace,
  type NoteMeta,
} from "@mivo/core";

function space(workspace: Workspace, today = "2026-03-10") {
  const synced: string[] = [];
  const origins: unknown[] = [];
  const ds: DeckSpace = {
    workspace,
    today: () => today,
    // The body as the storage layer lends it: the workspace's own text of the note.
    withNoteBody: async (id, reader) => {
      const text = workspace.noteText(id);
      const listen = (tr: Y.Transaction) => origins.push(tr.origin);
      text.doc!.on("afterTransaction", listen);
      try {
        return await reader(text);
      } finally {
        text.doc!.off("afterTransaction", listen);
      }
    },
    syncNoteMeta: (id) => {
      synced.push(id);
    },
  };
  return { ds, synced, origins };
}

const deck = (id: string, tags: string[]): Deck => ({
  note: { id, title: `T${id}`, tags, created: "", updated: "" } as NoteMeta,
  cards: [],
  due: 0,
});

describe("deckTree", () => {
  it("lists nodes, then each note under its deepest tag, then bare-root notes", () => {
    const decks = [
      deck("1", ["cards/biology"]),
      deck("2", ["cards/biology/cells"]),
      deck("3", ["cards"]),
    ];
    const rows = deckTree(decks, "cards");
    expect(rows.map((r) => [r.key, r.depth, r.decks.length])).toEqual([
      ["biology", 0, 2],
      ["1", 1, 1],
      ["biology/cells", 1, 1],
      ["2", 2, 1],
      ["3", 0, 1],
    ]);
    expect(rows[1]!.note?.id).toBe("1");
  });

  it("orders by path segments, so a child follows its own parent", () => {
    const decks = [deck("1", ["cards/a/c"]), deck("2", ["cards/a b"]), deck("3", ["cards/a-b"])];
    expect(deckTree(decks, "cards").map((r) => r.key)).toEqual([
      "a",
      "a/c",
      "1",
      "a b",
      "2",
      "a-b",
      "3",
    ]);
  });

  it("counts a deck once in every node above each tag and shows it once", () => {
    const decks = [deck("1", ["cards/x", "cards/x/y", "cards/z", "other"])];
    const rows = deckTree(decks, "cards");
    expect(rows.map((r) => r.key)).toEqual(["x", "x/y", "1", "z"]);
    expect(rows.find((r) => r.key === "x")!.decks).toHaveLength(1);
  });
});

describe("decks of a space", () => {
  function workspaceWithDeck(body: string) {
    const ws = new Workspace("s", { now: () => Date.parse("2026-03-10T12:00:00Z") });
    const note = ws.createNote({ tags: ["cards/lang"], body });
    ws.createNote({ tags: ["other"], body: "q :: a" });
    return { ws, note };
  }

  it("loads decks with their due counts and builds the tree under the current cards tag", async () => {
    const { ws, note } = workspaceWithDeck("a :: 1 // 260309 1 0\nb :: 2 // 260311 1 0\nc :: 3");
    const { ds } = space(ws);
    const decks = await loadDecks(ds);
    expect(decks.map((d) => [d.note.id, d.cards.length, d.due])).toEqual([[note.id, 3, 2]]);
    ws.renameReservedTag("cards", "flash");
    const renamed = await loadDecks(ds);
    expect(currentDeckTree(ds, renamed).map((r) => r.key)).toEqual(["lang", note.id]);
  });

  it("writes only the tail, in one local transaction, and refreshes the note", async () => {
    const { ws, note } = workspaceWithDeck("# Words\nq :: a   // 260101 1 0\nnext");
    const { ds, synced, origins } = space(ws);
    const [card] = parseCards(ws.noteText(note.id).toString());
    expect(await reviewCard(ds, note.id, card!, "remembered")).toBe(true);
    expect(ws.noteText(note.id).toString()).toBe("# Words\nq :: a // 260313 3 0\nnext");
    expect(origins).toEqual(["local"]);
    expect(synced).toEqual([note.id]);
  });

  it("refuses a card that moved or changed, writing nothing", async () => {
    const { ws, note } = workspaceWithDeck("q :: a");
    const { ds, synced, origins } = space(ws);
    const [card] = parseCards("q :: a");
    ws.noteText(note.id).insert(0, "new line\n");
    expect(await reviewCard(ds, note.id, card!, "forgot")).toBe(false);
    expect(await reviewCard(ds, note.id, { line: 1, question: "other" }, "forgot")).toBe(false);
    expect(ws.noteText(note.id).toString()).toBe("new line\nq :: a");
    expect(origins).toEqual([]);
    expect(synced).toEqual([]);
  });

  it("answers a card again whose first line lost its end blanks to the first answer", async () => {
    // A Markdown line break ends the question's first line with two blanks.
    const { ws, note } = workspaceWithDeck("What does the cell  \nburn?\n?\nATP");
    const { ds } = space(ws);
    const [shown] = parseCards(ws.noteText(note.id).toString());
    expect(await reviewCard(ds, note.id, shown!, "forgot")).toBe(true);
    // The same card, as the run shows it again at the end of its queue.
    expect(await reviewCard(ds, note.id, shown!, "remembered")).toBe(true);
    expect(ws.noteText(note.id).toString()).toBe("What does the cell // 260311 1 1\nburn?\n?\nATP");
    expect(await reviewCard(ds, note.id, { line: 0, question: "What does\nburn?" }, "hard")).toBe(
      false,
    );
  });

  it("merges two replicas reviewing offline into two tails read as one card", async () => {
    const a = workspaceWithDeck("q :: a // 260301 1 0\nz :: y");
    const b = new Workspace("s");
    Y.applyUpdate(b.doc, Y.encodeStateAsUpdate(a.ws.doc));
    const id = a.note.id;
    Y.applyUpdate(b.noteBody(id), Y.encodeStateAsUpdate(a.ws.noteBody(id)));
    const [card] = parseCards(a.ws.noteText(id).toString());

    expect(await reviewCard(space(a.ws, "2026-03-10").ds, id, card!, "remembered")).toBe(true);
    expect(await reviewCard(space(b, "2026-03-12").ds, id, card!, "hard")).toBe(true);
    Y.applyUpdate(b.noteBody(id), Y.encodeStateAsUpdate(a.ws.noteBody(id)));
    Y.applyUpdate(a.ws.noteBody(id), Y.encodeStateAsUpdate(b.noteBody(id)));

    const merged = a.ws.noteText(id).toString();
    expect(merged).toBe(b.noteText(id).toString());
    expect(merged.split("\n")[0]!.match(/ \/\/ /g)).toHaveLength(2);
    const cards = parseCards(merged);
    expect(cards).toHaveLength(2);
    // Device A: 1 → 3 days from the 10th; device B: hard 1 → 2 days from the 12th.
    expect(cards[0]!.state).toEqual({ due: "2026-03-14", interval: 2, lapses: 0 });

    // The next review leaves one tail.
    expect(await reviewCard(space(a.ws).ds, id, cards[0]!, "remembered")).toBe(true);
    expect(a.ws.noteText(id).toString().split("\n")[0]).toBe("q :: a // 260315 5 0");
  });
});
