// Keys a person types before the editor of the note they opened stands: the editor's code still on
// its way or failing to come, or the note's body still being read.
import { expect, test, type Page } from "@playwright/test";
import { newNote, seedPlainSpace } from "./plainSpace";

const SHOTS = process.env.MIVO_SHOTS;
const EDITOR_CHUNK = /\/assets\/Editor-[^/]*\.js$/;
const editorLines = (page: Page) => page.locator(".panel-editor .cm-line");

/** Holds the editor's code back until the returned function lets it through. */
async function holdEditorCode(page: Page): Promise<() => void> {
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  await page.route(EDITOR_CHUNK, async (route) => {
    await released;
    await route.continue();
  });
  return release;
}

/** A new note whose editor's code is held back, and `typed` typed for it; returns what lets the code come. */
async function newNoteTypedAhead(page: Page, typed: string): Promise<() => void> {
  const release = await holdEditorCode(page);
  await seedPlainSpace(page);
  await page.getByRole("button", { name: "New note" }).click();
  await expect(page.locator(".panel-editor .lazy-view-state")).toHaveText("Loading…");
  await page.keyboard.type(typed);
  return release;
}

/**
 * Keeps a write going on a note's body database from a connection of its own, so that the page's
 * own read of that body waits behind it, as behind a busy disk; until the returned function ends it.
 */
async function holdBodyRead(page: Page, noteId: string): Promise<() => Promise<void>> {
  await page.evaluate(async (id) => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const open = indexedDB.open(`mivo:note:${id}`);
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
    });
    const tx = db.transaction("updates", "readwrite");
    const store = tx.objectStore("updates");
    const w = window as unknown as { heldBody?: { stop: boolean; done: Promise<void> } };
    const held = { stop: false, done: Promise.resolve() };
    held.done = new Promise<void>((resolve) => {
      tx.oncomplete = () => {
        db.close();
        resolve();
      };
    });
    // A transaction lives while it has requests: one more each time the last comes back.
    const spin = () => {
      if (!held.stop) store.count().onsuccess = spin;
    };
    spin();
    w.heldBody = held;
  }, noteId);
  return () =>
    page.evaluate(async () => {
      const held = (window as unknown as { heldBody: { stop: boolean; done: Promise<void> } })
        .heldBody;
      held.stop = true;
      await held.done;
    });
}

/** Two notes written, then a restart: their bodies are not read since the page's start. */
async function twoNotesAfterRestart(page: Page, beforeRestart?: () => Promise<unknown>) {
  await seedPlainSpace(page);
  await newNote(page, "Alpha\nfirst");
  await newNote(page, "Beta\nsecond");
  await beforeRestart?.();
  await page.reload();
  await expect(page.locator(".note-row-title")).toHaveText(["Beta", "Alpha"]);
}

/** Opens a note from the list and waits until the list shows it open. */
async function openRow(page: Page, title: string): Promise<void> {
  const row = page.locator(".note-row", { hasText: title });
  await row.click();
  await expect(row).toHaveClass(/\bselected\b/);
}

async function rowId(page: Page, title: string): Promise<string> {
  const id = await page
    .locator(".note-row", { has: page.locator(".note-row-title", { hasText: title }) })
    .getAttribute("data-row-key");
  return id!;
}

/** Presses New note while the editor's code is held back, types at once, then lets it come. */
async function typeIntoNewNote(page: Page, press: () => Promise<void>, shot: string) {
  const release = await holdEditorCode(page);
  await seedPlainSpace(page);
  await press();
  await expect(page.locator(".panel-editor .lazy-view-state")).toHaveText("Loading…");
  await page.keyboard.type("Hello world");
  await page.keyboard.press("Enter");
  await page.keyboard.type("second");
  release();
  // Typed on while the editor comes: kept or typed into it, these follow the others.
  await page.keyboard.type(" line");
  await expect(editorLines(page)).toHaveText(["Hello world", "second line"]);
  await expect(page.locator(".panel-editor .cm-content")).toBeFocused();
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${shot}.png` });
}

test("New note pressed while the editor's code is still on its way: what is typed at once lands in that note, once, in order", async ({
  page,
}) => {
  await typeIntoNewNote(
    page,
    () => page.getByRole("button", { name: "New note" }).click(),
    "typed-ahead-new-note",
  );
  // Neither the blanks nor Enter pressed the button that still had the focus.
  await expect(page.locator(".note-row-title")).toHaveText(["Hello world"]);
});

test.describe("phone", () => {
  test.use({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });

  test("the create button tapped while the editor's code is on its way: a keyboard's keys land in the note", async ({
    page,
  }) => {
    await typeIntoNewNote(
      page,
      () => page.locator(".mobile-create").tap(),
      "typed-ahead-new-note-phone",
    );
  });
});

test("a note clicked in the list whose body is still being read takes what is typed at once", async ({
  page,
}) => {
  await twoNotesAfterRestart(page);
  await page.locator(".note-row", { hasText: "Beta" }).click();
  await expect(editorLines(page).first()).toHaveText("Beta");

  const resume = await holdBodyRead(page, await rowId(page, "Alpha"));
  await page.locator(".note-row", { hasText: "Alpha" }).click();
  await expect(page.locator(".panel-editor .cm-content")).toHaveCount(0);
  await page.keyboard.type("Oh hi ");
  await resume();
  await expect(editorLines(page)).toHaveText(["Oh hi Alpha", "first"]);
  await page.locator(".note-row", { hasText: "Beta" }).click();
  await expect(editorLines(page)).toHaveText(["Beta", "second"]);
});

test("keys typed for one note and then another opened before either editor stood go each to its own note, once", async ({
  page,
}) => {
  let release!: () => void;
  await twoNotesAfterRestart(page, async () => (release = await holdEditorCode(page)));
  await openRow(page, "Alpha");
  await page.keyboard.type("for alpha ");
  await openRow(page, "Beta");
  await page.keyboard.type("for beta ");
  release();
  await expect(editorLines(page)).toHaveText(["for beta Beta", "second"]);
  await openRow(page, "Alpha");
  await expect(editorLines(page)).toHaveText(["for alpha Alpha", "first"]);
  await openRow(page, "Beta");
  await expect(editorLines(page)).toHaveText(["for beta Beta", "second"]);
});

test("the editor's code failing to load says so, and what was typed waits with its note until the code comes", async ({
  page,
}) => {
  // The network to the served page gone: the editor's code, not yet loaded, cannot come.
  let offline = false;
  await twoNotesAfterRestart(page, async () => {
    offline = true;
    await page.route(EDITOR_CHUNK, (route) =>
      offline ? route.abort("internetdisconnected") : route.continue(),
    );
  });
  await page.context().setOffline(true);
  const failed = page.locator(".panel-editor .lazy-view-failed");
  await openRow(page, "Alpha");
  await expect(failed).toHaveText(/^This view could not be loaded: Editor: /);
  await page.keyboard.type("for alpha ");
  await openRow(page, "Beta");
  await page.keyboard.type("for beta ");
  // Asked to show another note, it tried again, and says so again.
  await expect(failed).toHaveText(/^This view could not be loaded: Editor: /);
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/typed-ahead-editor-code-failed.png` });

  offline = false;
  await page.context().setOffline(false);
  await expect(editorLines(page)).toHaveText(["for beta Beta", "second"]);
  await expect(page.locator(".panel-editor .cm-content")).toBeFocused();
  await openRow(page, "Alpha");
  await expect(editorLines(page)).toHaveText(["for alpha Alpha", "first"]);
});

test("a key aimed at another control while the editor's code is on its way does what it does there; what was typed stays for the note", async ({
  page,
}) => {
  const release = await newNoteTypedAhead(page, "Hello ");
  // Reached with the keyboard, as Tab does, and pressed with the space bar.
  const typewriter = page.getByRole("button", { name: "Typewriter" });
  await typewriter.focus();
  await page.keyboard.press(" ");
  await expect(typewriter).toHaveAttribute("aria-pressed", "true");
  release();
  await expect(editorLines(page)).toHaveText(["Hello "]);
  await expect(page.locator(".panel-editor .cm-content")).toBeFocused();
  await page.keyboard.type("world");
  await expect(editorLines(page)).toHaveText(["Hello world"]);
  await expect(page.locator(".note-row-title")).toHaveText(["Hello world"]);
});

test("typing on in the notes search field while the editor's code comes: the editor standing takes neither the focus nor those keys", async ({
  page,
}) => {
  const release = await newNoteTypedAhead(page, "Hello ");
  const search = page.locator(".panel-notes").getByPlaceholder("Search");
  await search.click();
  await page.keyboard.type("mee");
  release();
  await expect(editorLines(page)).toHaveText(["Hello "]);
  await page.keyboard.type("ting");
  await expect(search).toHaveValue("meeting");
  await expect(search).toBeFocused();
  await expect(editorLines(page)).toHaveText(["Hello "]);
});

test("a note window pinned while its editor's code is on its way: the keys before and after land in its note", async ({
  page,
}) => {
  await seedPlainSpace(page);
  await newNote(page, "Alpha\nfirst");
  const id = await rowId(page, "Alpha");
  const release = await holdEditorCode(page);
  await page.goto(`/?note=${id}`);
  await expect(page.locator(".note-window .lazy-view-state")).toHaveText("Loading…");
  await page.keyboard.type("Hello ");
  await page.getByRole("button", { name: "Keep window on top" }).click();
  await page.keyboard.type("world ");
  release();
  await expect(page.locator(".note-window .cm-line")).toHaveText(["Hello world Alpha", "first"]);
  await expect(page.locator(".note-window .cm-content")).toBeFocused();
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/typed-ahead-note-window-pinned.png` });
});
