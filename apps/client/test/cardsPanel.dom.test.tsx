import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { ReactElement } from "react";
import { toCompactDate, type NoteMeta } from "@mivo/core";
import { freshIndexedDB } from "./idbKit";
import { renderWith } from "./servicesKit";
import { openSpace, writeBody } from "./spaceKit";
import { todayCalendarDate, addDays } from "../src/calendar/gregorian";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { createNoteMetaSync } from "../src/notes/noteMeta";
import type { PanelServices } from "../src/panels/panelServices";
import { CardsPanel } from "../src/panels/cards/CardsPanel";
import { deckSections, DECK_DRAG_TYPE } from "../src/panels/cards/deckRun";
import { pageDeckSpace } from "../src/panels/cards/pageDecks";

let space: ReturnType<typeof openSpace>;
let lent: string[];
// While set, every borrow of a note body waits for it: a load still under way.
let gate: Promise<void> | null;
let panels: Pick<PanelServices, "withNoteBody" | "syncNoteMeta"> & Partial<PanelServices>;
const render = (ui: ReactElement) => renderWith({ panels }, ui);

beforeEach(() => {
  freshIndexedDB();
  space = openSpace();
  const { workspace, store, index } = space;
  bindPageSpace({ workspace, openNoteBody: store.openNoteBody });
  const { syncNoteMeta } = createNoteMetaSync({
    workspace,
    noteBodyLoaded: store.noteBodyLoaded,
    texts: index,
  });
  lent = [];
  gate = null;
  panels = {
    ...index,
    syncNoteMeta,
    withNoteBody: (id, reader) => {
      lent.push(id);
      return gate
        ? gate.then(() => store.withNoteBody(id, reader))
        : store.withNoteBody(id, reader);
    },
  };
});
afterEach(async () => {
  cleanup();
  await space.index.closeSearchIndex();
  await space.store.closeAllPersistence();
});

async function deck(title: string, body: string, tags = ["cards"]): Promise<NoteMeta> {
  const note = space.workspace.createNote({ title, tags });
  await writeBody(space.store, note.id, body);
  return space.workspace.getNote(note.id)!;
}
const text = (id: string) => space.store.withNoteBody(id, (md) => md.toString());
const tail = (days: number, interval: number, lapses: number) =>
  ` // ${toCompactDate(addDays(todayCalendarDate(), days))} ${interval} ${lapses}`;

async function gallery(props: Partial<Parameters<typeof CardsPanel>[0]> = {}) {
  const onOpenNote = vi.fn();
  const view = render(<CardsPanel onOpenNote={onOpenNote} {...props} />);
  await screen.findByText("Decks");
  return { view, onOpenNote };
}
const tile = (title: string) => screen.getByText(title).closest("button")!;
const left = () => screen.getByText(/left$/).textContent;
const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
async function grade(name: string) {
  press(name);
  await waitFor(() => expect(screen.queryByRole("button", { name })).toBeNull());
}
/** A one-card deck, reviewed once from the gallery as remembered. */
async function rememberOnly(title: string, card: string): Promise<NoteMeta> {
  const note = await deck(title, `${title}\n${card}`);
  await gallery();
  fireEvent.click(tile(title));
  press("Show answer");
  await grade("Remembered");
  return note;
}

describe("sections", () => {
  it.each<[string, string[][], (string | null)[]]>([
    ["bare root plus a sub-tag: only the sub-tag", [["cards", "cards/bio"]], ["bio"]],
    ["two sub-tags: both", [["cards/bio", "cards/chem"]], ["bio", "chem"]],
    [
      "same leaf under two parents: apart",
      [["cards/biology/cells"], ["cards/chemistry/cells"]],
      ["biology/cells", "chemistry/cells"],
    ],
    ["bare root alone: the unnamed section", [["cards"], ["cards/a"]], [null, "a"]],
    [
      "paths in plain character order, a dash before a slash",
      [["cards/a/b"], ["cards/a-c"], ["cards/a"]],
      ["a", "a-c", "a/b"],
    ],
  ])("%s", async (_, tagSets, paths) => {
    const decks = tagSets.map((tags, i) => ({
      note: space.workspace.createNote({ title: `n${i}`, tags }),
      cards: [],
      due: 0,
    }));
    expect(deckSections(pageDeckSpace(panels), decks).map((s) => s.path)).toEqual(paths);
  });
});

describe("reviewing", () => {
  it("heads a card with its note, and its section only when that says more", async () => {
    await deck("Capitals", "# Capitals\nFrance :: Paris\n## Asia\nJapan :: Tokyo");
    await gallery();
    fireEvent.click(tile("Capitals"));
    const head = () => document.querySelector(".cards-review-note")!.textContent;
    expect(head()).toBe("Capitals");
    press("Show answer");
    await grade("Remembered");
    expect(head()).toBe("Capitals › Asia");
  });

  it("an answer refreshes the note's updated time and indexed text", async () => {
    const note = await rememberOnly("Bio", "cell :: unit of life");
    const body = await text(note.id);
    expect(body).toBe(`Bio\ncell :: unit of life${tail(1, 1, 0)}`);
    expect(space.index.indexedText(note.id)).toBe(body);
    expect(space.workspace.getNote(note.id)!.updated > note.updated).toBe(true);
  });

  it("forgot comes back at the end with the count unchanged; hard and remembered shorten it", async () => {
    const note = await deck("D", "a :: 1\nb :: 2\nc :: 3");
    await gallery();
    fireEvent.click(tile("D"));
    expect(left()).toBe("3 left");
    press("Show answer");
    await grade("Forgot");
    expect(left()).toBe("3 left");
    expect(screen.getByTestId("review-card").textContent).toContain("b");
    press("Show answer");
    await grade("Hard");
    expect(left()).toBe("2 left");
    press("Show answer");
    await grade("Remembered");
    expect(left()).toBe("1 left");
    expect(screen.getByTestId("review-card").textContent).toContain("a");
    // Forgotten, then remembered in the same run: the tail carries both steps.
    press("Show answer");
    await grade("Remembered");
    expect(screen.getByText("Done for today")).toBeTruthy();
    expect(screen.getByText("4 answers")).toBeTruthy();
    expect((await text(note.id)).split("\n")[0]).toBe(`a :: 1${tail(1, 1, 1)}`);
  });

  it("practice repeats a forgotten card and writes nothing", async () => {
    const body = `x :: y${tail(5, 5, 0)}`;
    const note = await deck("P", body);
    await gallery();
    expect(tile("P").textContent).toContain("0 / 1");
    expect(tile("P").textContent).toContain("Practice");
    fireEvent.click(tile("P"));
    expect(left()).toBe("Practice · 1 left");
    press("Show answer");
    await grade("Forgot");
    expect(left()).toBe("Practice · 1 left");
    expect(await text(note.id)).toBe(body);
  });

  it("a line changed elsewhere is not written and not repeated", async () => {
    const note = await deck("E", "q1 :: a1\nq2 :: a2");
    await gallery();
    fireEvent.click(tile("E"));
    await space.store.withNoteBody(note.id, (md) => {
      md.delete(0, 2);
      md.insert(0, "other");
    });
    press("Show answer");
    await grade("Forgot");
    expect(left()).toBe("1 left");
    expect(await text(note.id)).toBe("other :: a1\nq2 :: a2");
  });

  it("keys: a held Space shows the answer once and grades nothing; arrows grade", async () => {
    await deck("K", "a :: 1\nb :: 2");
    await gallery();
    fireEvent.click(tile("K"));
    const space = fireEvent.keyDown(window, { key: " " });
    expect(space).toBe(false);
    fireEvent.keyDown(window, { key: " ", repeat: true });
    fireEvent.keyDown(window, { key: " ", repeat: true });
    expect(screen.getByRole("button", { name: "Remembered" })).toBeTruthy();
    expect(left()).toBe("2 left");
    fireEvent.keyDown(window, { key: "ArrowDown" });
    await waitFor(() => expect(left()).toBe("1 left"));
  });

  it("an answer borrows its note's body once, and its search text follows", async () => {
    const note = await deck("Once", "Once\na :: 1\nb :: 2");
    await gallery();
    fireEvent.click(tile("Once"));
    lent = [];
    press("Show answer");
    await grade("Remembered");
    expect(lent).toEqual([note.id]);
    const written = `Once\na :: 1${tail(1, 1, 0)}\nb :: 2`;
    expect(await text(note.id)).toBe(written);
    expect(space.index.indexedText(note.id)).toBe(written);
  });

  it("loads no deck while a run is on; its end loads again", async () => {
    const a = await deck("A", "A\na :: 1\nb :: 2");
    const b = await deck("B", "B\nc :: 3");
    await gallery();
    fireEvent.click(tile("A"));
    lent = [];
    press("Show answer");
    await grade("Remembered");
    press("Show answer");
    await grade("Remembered");
    expect(lent.every((id) => id === a.id)).toBe(true);
    press("Back to decks");
    await waitFor(() => expect(lent).toContain(b.id));
    await waitFor(() => expect(tile("A").textContent).toContain("0 / 2"));
  });

  it("after a run that wrote answers, its decks are offered again only once read anew", async () => {
    const note = await rememberOnly("Stale", "a :: 1");
    let release!: () => void;
    gate = new Promise((resolve) => (release = resolve));
    press("Back to decks");
    // The old tile would still count the card as due, and a tap would review it twice today.
    expect(screen.queryByText("Stale")).toBeNull();
    release();
    await waitFor(() => expect(tile("Stale").textContent).toContain("0 / 1"));
    expect(await text(note.id)).toBe(`Stale\na :: 1${tail(1, 1, 0)}`);
  });
});

describe("a view left open past midnight", () => {
  afterEach(() => vi.useRealTimers());
  const nextDay = () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.now() + 86_400_000);
  };

  it("counts the new day once it comes back into view", async () => {
    await deck("Later", `Later\na :: 1${tail(1, 1, 0)}`);
    await gallery();
    expect(tile("Later").textContent).toContain("0 / 1");
    nextDay();
    fireEvent.focus(window);
    await waitFor(() => expect(tile("Later").textContent).toContain("1 / 1"));
  });

  it("a tap before it has counted reviews the card that turned due, and writes the answer", async () => {
    const note = await deck("Later", `Later\na :: 1${tail(1, 1, 0)}`);
    await gallery();
    nextDay();
    fireEvent.click(tile("Later"));
    expect(screen.queryByText(/^Practice/)).toBeNull();
    press("Show answer");
    await grade("Remembered");
    expect(await text(note.id)).toBe(`Later\na :: 1${tail(3, 3, 0)}`);
  });
});

describe("a deck that does not read", () => {
  it("says so instead of an empty view, and a later load that reads shows the decks", async () => {
    await deck("Atoms", "Atoms\nH :: 1");
    const reading = panels.withNoteBody;
    let refuse = true;
    panels.withNoteBody = (id, reader) =>
      refuse ? Promise.reject(new Error("The note's storage failed")) : reading(id, reader);
    render(<CardsPanel onOpenNote={vi.fn()} />);
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Could not read the decks: The note's storage failed",
    );
    refuse = false;
    await deck("Cells", "Cells\nCell :: unit");
    await screen.findByText("Cells");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("open requests and double clicks", () => {
  it("the cards button twice starts two runs; a revisit shows the gallery", async () => {
    const note = await deck("R", "a :: 1");
    const onOpenNote = vi.fn();
    const view = render(<CardsPanel onOpenNote={onOpenNote} openDeck={{ id: note.id, at: 1 }} />);
    await screen.findByText("1 left");
    press("← Decks");
    await screen.findByText("Decks");
    view.rerender(<CardsPanel onOpenNote={onOpenNote} openDeck={{ id: note.id, at: 2 }} />);
    await screen.findByText("1 left");
    view.unmount();
    render(<CardsPanel onOpenNote={onOpenNote} openDeck={{ id: note.id, at: 2 }} />);
    await screen.findByText("Decks");
    expect(screen.queryByText("1 left")).toBeNull();
  });

  it("a request waits for the decks of the current key", async () => {
    const onOpenNote = vi.fn();
    const note = await deck("Late", "a :: 1", []);
    const view = render(<CardsPanel onOpenNote={onOpenNote} />);
    await screen.findByText("No decks yet");
    act(() => space.workspace.setNoteDeck(note.id, true));
    view.rerender(<CardsPanel onOpenNote={onOpenNote} openDeck={{ id: note.id, at: 10 }} />);
    await screen.findByText("1 left");
  });

  it("a double click on a tile opens its note", async () => {
    const note = await deck("Twice", "a :: 1");
    const { onOpenNote } = await gallery();
    fireEvent.click(tile("Twice"), { detail: 1 });
    fireEvent.click(screen.getByTestId("review-card"), { detail: 2 });
    expect(onOpenNote).toHaveBeenCalledWith(note.id);
  });
});

describe("regrouping by drag", () => {
  function drop(target: Element, data: Record<string, string>) {
    const dataTransfer = {
      types: Object.keys(data),
      getData: (type: string) => data[type] ?? "",
      dropEffect: "none",
    };
    fireEvent.dragOver(target, { dataTransfer });
    fireEvent.drop(target, { dataTransfer });
  }

  it("a drop into the unnamed section leaves the bare root only; foreign ids change nothing", async () => {
    const bare = await deck("Bare", "a :: 1");
    const moved = await deck("Moved", "b :: 2", ["cards/bio", "cards/chem", "keep"]);
    await gallery();
    const unnamed = document.querySelector('[data-section=""]')!;
    drop(unnamed, { [DECK_DRAG_TYPE]: "01NOTADECK0000000000000000" });
    drop(unnamed, { "text/plain": moved.id });
    expect(space.workspace.getNote(moved.id)!.tags).toEqual(["cards/bio", "cards/chem", "keep"]);
    drop(unnamed, { [DECK_DRAG_TYPE]: moved.id });
    expect(space.workspace.getNote(moved.id)!.tags).toEqual(["keep", "cards"]);
    await waitFor(() => expect(document.querySelector('[data-section="bio"]')).toBeNull());
    drop(document.querySelector('[data-section=""]')!, { [DECK_DRAG_TYPE]: bare.id });
    expect(space.workspace.getNote(bare.id)!.tags).toEqual(["cards"]);
  });
});
