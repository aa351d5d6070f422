import { undo } from "@codemirror/commands";
import { EditorSelection } from "@codemirror/state";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { activeEditor, resetActiveSurface } from "../src/editor/activeSurface";
import { Editor } from "../src/editor/Editor";
import { ReadingView } from "../src/editor/ReadingView";
import type { EditorServices } from "../src/editor/editorServices";
import { renderWith } from "./servicesKit";
import { NoteTextArea } from "../src/canvas/NoteCardBody";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { freshIndexedDB } from "./idbKit";
import { openSpace, replaceBodyElsewhere } from "./spaceKit";

// Views open on a note while a merge replaces its body's document: each goes on with the body
// that stays, keeping what was typed and where the caret was.

let editor: Partial<EditorServices> = {};
const render = (ui: ReactElement) => renderWith({ editor }, ui);

beforeEach(() => {
  freshIndexedDB();
  editor = {
    syncNoteMeta: () => {},
    holdNoteMeta: () => () => {},
    catchUpNoteMeta: async () => {},
  };
});
afterEach(() => {
  cleanup();
  resetActiveSurface();
});

async function noteOnDisk(text: string) {
  const { workspace, store } = openSpace();
  await store.initRootPersistence();
  bindPageSpace({ workspace, openNoteBody: store.openNoteBody });
  const { id } = workspace.createNote({ title: "N" });
  await store.withNoteBody(id, (md) => md.insert(0, text));
  return { workspace, store, id };
}

it("the editor moves to the body that stays, with its caret, its typing and its undo", async () => {
  const { workspace, store, id } = await noteOnDisk("hello world");
  render(<Editor noteId={id} onOpenWikiLink={() => {}} />);
  await waitFor(() => expect(activeEditor()).not.toBeNull());
  const view = activeEditor()!;
  // happy-dom reports selection changes inside the editor's own update, as no real engine does;
  // typing is dispatched here, so the editor need not hold focus.
  view.contentDOM.blur();
  const typeAtCaret = (text: string) => {
    const at = view.state.selection.main.head;
    view.dispatch({
      changes: { from: at, insert: text },
      selection: EditorSelection.cursor(at + text.length),
      userEvent: "input.type",
    });
  };
  view.dispatch({ selection: EditorSelection.cursor(5) });
  typeAtCaret(" there");

  const live = await replaceBodyElsewhere(workspace, store, id, "theirs ");
  await waitFor(() => expect(view.state.doc.toString()).toBe("theirs hello there world"));
  expect(activeEditor()).toBe(view);
  expect(view.state.selection.main.head).toBe("theirs hello there".length);
  typeAtCaret("!");
  expect(live.toString()).toBe("theirs hello there! world");
  // Undo still knows what was typed before the move, and never takes back the other device's.
  undo(view);
  undo(view);
  expect(live.toString()).toBe("theirs hello world");
  await store.closeAllPersistence();
});

it("the reading view follows the body that stays", async () => {
  const { workspace, store, id } = await noteOnDisk("mine");
  render(<ReadingView noteId={id} onOpenWikiLink={() => {}} />);
  await waitFor(() => expect(document.querySelector(".reading-article")!.textContent).toBe("mine"));
  await replaceBodyElsewhere(workspace, store, id, "theirs ");
  await waitFor(() =>
    expect(document.querySelector(".reading-article")!.textContent).toBe("theirs mine"),
  );
  await store.closeAllPersistence();
});

it("the canvas card's text area types into the body that stays, its caret where it was", async () => {
  const { workspace, store, id } = await noteOnDisk("ab");
  render(<NoteTextArea noteId={id} />);
  const area = (await screen.findByRole("textbox")) as HTMLTextAreaElement;
  await waitFor(() => expect(area.value).toBe("ab"));
  area.setSelectionRange(1, 1);
  const live = await replaceBodyElsewhere(workspace, store, id, "theirs ");
  await waitFor(() => expect(area.value).toBe("theirs ab"));
  expect(area.selectionStart).toBe("theirs a".length);
  area.value = "theirs aXb";
  act(() => void fireEvent.input(area));
  expect(live.toString()).toBe("theirs aXb");
  await store.closeAllPersistence();
});

it("the canvas card's text area evens CR LF line breaks as it opens, so typing lands where typed", async () => {
  const { store, id } = await noteOnDisk("one\r\ntwo\rthree");
  render(<NoteTextArea noteId={id} />);
  const area = (await screen.findByRole("textbox")) as HTMLTextAreaElement;
  await waitFor(() => expect(area.value).toBe("one\ntwo\nthree"));
  area.value = "one\ntwo\nthree!";
  act(() => void fireEvent.input(area));
  expect(await store.withNoteBody(id, (md) => md.toString())).toBe("one\ntwo\nthree!");
  await store.closeAllPersistence();
});
