import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { ReactElement } from "react";
import type { NoteVersion } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { VersionsDialog } from "../src/panels/versions/VersionsDialog";
import type { VersionsServices } from "../src/panels/versions/versionsServices";
import { handIn, renderWith } from "./servicesKit";
import { createNoteHistory } from "../src/storage/noteHistory";
import { freshIndexedDB } from "./idbKit";
import { openSpace, tickingClock } from "./spaceKit";

type Space = ReturnType<typeof openSpace>;
let space: Space;
let history: ReturnType<typeof createNoteHistory>;

/** Replaces the note's text through its stored body. */
function setText(noteId: string, text: string): Promise<void> {
  return space.store.withNoteBody(noteId, (md) => {
    md.delete(0, md.length);
    md.insert(0, text);
  });
}

/** A note whose history holds the marks "A" then "B"; its text now is `now`. */
async function noteWithMarks(now: string): Promise<string> {
  const note = space.workspace.createNote({ title: "Plan" });
  await setText(note.id, "a\nb\nc");
  await history.saveNoteVersion(note.id, "A");
  await setText(note.id, "a\nB\nc");
  await history.saveNoteVersion(note.id, "B");
  await setText(note.id, now);
  return note.id;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const markButton = (label: string) => screen.getByRole("button", { name: new RegExp(`^${label}`) });
const shownLines = () =>
  [...document.querySelectorAll(".versions-line")].map(
    (row) => `${row.className.replace(/.*versions-line-/, "")} ${row.textContent}`,
  );

let versions: Partial<VersionsServices> = {};
const render = (ui: ReactElement) => renderWith({ versions }, ui);

beforeEach(async () => {
  freshIndexedDB();
  space = openSpace({ now: tickingClock() });
  await space.store.initRootPersistence();
  history = createNoteHistory({
    store: space.store,
    putText: space.index.putText,
    syncNoteMeta: () => {},
  });
  bindPageSpace({ workspace: space.workspace, openNoteBody: space.store.openNoteBody });
  versions = { ...history };
});
afterEach(async () => {
  cleanup();
  await space.store.closeAllPersistence();
});

describe("VersionsDialog", () => {
  it("draws a comparison only once the current text is read, and drops a late answer", async () => {
    const noteId = await noteWithMarks("a\nB\nc\nd");
    const current = deferred<string>();
    const markA = deferred<void>();
    handIn(versions, {
      readNoteText: () => current.promise,
      readNoteVersionText: async (id: string, mark: NoteVersion) => {
        if (mark.label === "A") await markA.promise;
        return history.readNoteVersionText(id, mark);
      },
    });
    render(<VersionsDialog noteId={noteId} onClose={() => {}} />);
    fireEvent.click(markButton("A"));
    fireEvent.click(markButton("B"));
    // The text now is not read yet: drawing against nothing would mark every line removed.
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(shownLines()).toEqual([]);
    current.resolve(await space.store.withNoteBody(noteId, (md) => md.toString()));
    await waitFor(() => expect(shownLines()).toEqual(["same a", "same B", "same c", "added d"]));
    markA.resolve();
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(shownLines()).toEqual(["same a", "same B", "same c", "added d"]);
  });

  it("says so when the current text cannot be read, and when a mark equals it", async () => {
    const noteId = await noteWithMarks("a\nB\nc");
    render(<VersionsDialog noteId={noteId} onClose={() => {}} />);
    fireEvent.click(markButton("B"));
    expect(await screen.findByText("The text is identical to the current version")).toBeTruthy();
    cleanup();
    handIn(versions, { readNoteText: () => Promise.reject(new Error("blocked")) });
    render(<VersionsDialog noteId={noteId} onClose={() => {}} />);
    fireEvent.click(markButton("A"));
    expect(await screen.findByText("Could not read this version")).toBeTruthy();
    expect(shownLines()).toEqual([]);
    expect(screen.queryByRole("button", { name: "Restore this version" })).toBeNull();
  });

  it("says so when the current version cannot be saved: the note went meanwhile", async () => {
    const noteId = await noteWithMarks("a");
    render(<VersionsDialog noteId={noteId} onClose={() => {}} />);
    await screen.findByText("Select a version on the left");
    space.workspace.purgeNote(noteId);
    fireEvent.click(screen.getByRole("button", { name: "Save current version" }));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "draft" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Could not save this version")).toBeTruthy();
    expect(history.listNoteVersions(noteId).map((mark) => mark.label)).not.toContain("draft");
  });

  it("a save that works after one that failed clears the message", async () => {
    const noteId = await noteWithMarks("a");
    let refuse = true;
    handIn(versions, {
      saveNoteVersion: (id, label) =>
        refuse ? Promise.reject(new Error("refused")) : history.saveNoteVersion(id, label),
    });
    render(<VersionsDialog noteId={noteId} onClose={() => {}} />);
    const save = async (name: string) => {
      fireEvent.click(screen.getByRole("button", { name: "Save current version" }));
      fireEvent.change(screen.getByLabelText("Name"), { target: { value: name } });
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
    };
    await save("first");
    expect(await screen.findByText("Could not save this version")).toBeTruthy();
    refuse = false;
    await save("second");
    await screen.findByText("second");
    expect(screen.queryByText("Could not save this version")).toBeNull();
  });

  it("restoring closes the dialog, and the reopened list starts with “Before restore”", async () => {
    const noteId = await noteWithMarks("a\nB\nc\nd");
    const onClose = vi.fn();
    render(<VersionsDialog noteId={noteId} onClose={onClose} />);
    fireEvent.click(markButton("A"));
    await screen.findByText("b");
    fireEvent.click(screen.getByRole("button", { name: "Restore this version" }));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(await space.store.withNoteBody(noteId, (md) => md.toString())).toBe("a\nb\nc");
    cleanup();
    render(<VersionsDialog noteId={noteId} onClose={() => {}} />);
    const marks = [...document.querySelectorAll(".versions-mark-label")].map((e) => e.textContent);
    expect(marks).toEqual(["Before restore", "B", "A"]);
  });

  it("a text with CR LF and CR breaks reads as identical to its mark", async () => {
    const noteId = await noteWithMarks("a\r\nB\rc");
    await history.saveNoteVersion(noteId, "Now");
    render(<VersionsDialog noteId={noteId} onClose={() => {}} />);
    fireEvent.click(markButton("Now"));
    expect(await screen.findByText("The text is identical to the current version")).toBeTruthy();
    fireEvent.click(markButton("A"));
    await waitFor(() => expect(shownLines()).toEqual(["same a", "removed b", "added B", "same c"]));
  });

  it("compares another note opened under it against that note's own text", async () => {
    const first = await noteWithMarks("a\nB\nc");
    const second = await noteWithMarks("x\ny");
    const view = render(<VersionsDialog noteId={first} onClose={() => {}} />);
    fireEvent.click(markButton("B"));
    expect(await screen.findByText("The text is identical to the current version")).toBeTruthy();
    view.rerender(<VersionsDialog noteId={second} onClose={() => {}} />);
    expect(screen.getByText("Select a version on the left")).toBeTruthy();
    fireEvent.click(markButton("B"));
    await waitFor(() =>
      expect(shownLines()).toEqual(["removed a", "removed B", "removed c", "added x", "added y"]),
    );
  });

  it("Escape in a name prompt closes the prompt only; a name is stored trimmed", async () => {
    const noteId = await noteWithMarks("a");
    const onClose = vi.fn();
    render(<VersionsDialog noteId={noteId} onClose={onClose} />);
    fireEvent.click(screen.getByRole("button", { name: "Save current version" }));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Save version" })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "Save current version" }));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "  draft  " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(history.listNoteVersions(noteId)[0]!.label).toBe("draft"));
    await screen.findByText("draft");

    fireEvent.click(markButton("B"));
    // "Name" stays disabled until the mark's text is read.
    const name = await waitFor(() => {
      const button = screen.getByRole<HTMLButtonElement>("button", { name: "Name" });
      expect(button.disabled).toBe(false);
      return button;
    });
    fireEvent.click(name);
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "second" } });
    fireEvent.keyDown(screen.getByLabelText("Name"), { key: "Enter" });
    expect(history.listNoteVersions(noteId).map((m) => m.label)).toEqual(["draft", "second", "A"]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
