import { afterEach, beforeEach, expect, it } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { freshIndexedDB } from "./idbKit";
import { renderWith } from "./servicesKit";
import { openSpace } from "./spaceKit";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { CanvasPanel } from "../src/canvas/CanvasPanel";

beforeEach(() => {
  freshIndexedDB();
});
afterEach(cleanup);

it("leaves the note body open for its other holders when the card's edit mode ends", async () => {
  const { workspace, store } = openSpace();
  await store.initRootPersistence();
  bindPageSpace({ workspace, openNoteBody: store.openNoteBody });
  const note = workspace.createNote({ title: "Shared" });
  const canvas = workspace.createCanvas({ name: "C" });
  workspace.addCanvasNode(canvas.id, { kind: "note", refId: note.id });
  // The editor holds the same body while the card edits it.
  const editor = store.openNoteBody(note.id);
  await editor.loaded;
  const noop = () => {};
  renderWith(
    {
      editor: {
        syncNoteMeta: () => {},
        holdNoteMeta: () => () => {},
        catchUpNoteMeta: async () => {},
      },
    },
    <CanvasPanel
      canvasId={canvas.id}
      onSelectCanvas={noop}
      onOpenNote={noop}
      onOpenTask={noop}
      onOpenWikiLink={noop}
    />,
  );
  await act(async () => void fireEvent.click(document.querySelector(".canvas-card-body")!));
  const area = (await screen.findByRole("textbox", {
    name: "Note text on the canvas",
  })) as HTMLTextAreaElement;
  area.value = "from the card";
  fireEvent.input(area);
  act(() => void fireEvent.keyDown(area, { key: "Escape" }));
  expect(document.querySelector(".canvas-note-text")).toBeNull();

  // The editor goes on typing into a body that is still stored.
  expect(store.noteBodyLoaded(note.id)).toBe(true);
  editor.md.insert(editor.md.length, ", then the editor");
  await editor.durable();
  await store.closeAllPersistence();

  const again = openSpace({ from: workspace });
  await again.store.initRootPersistence();
  const text = await again.store.withNoteBody(note.id, (md) => md.toString());
  expect(text).toBe("from the card, then the editor");
  await again.store.closeAllPersistence();
});
