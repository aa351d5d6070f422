import { beforeEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { renderMarkdownHtml } from "@mivo/core";
import { createCheckboxTasks } from "../src/notes/checkboxTasks";
import { createNoteMetaSync } from "../src/notes/noteMeta";
import { freshIndexedDB } from "./idbKit";
import { openSpace, tickingClock, writeBody } from "./spaceKit";

beforeEach(() => {
  freshIndexedDB();
});

async function setup(body: string) {
  const space = openSpace({ now: tickingClock() });
  const { workspace, store, index } = space;
  const id = workspace.createNote({ title: "Steps" }).id;
  await writeBody(store, id, body);
  const meta = createNoteMetaSync({
    workspace,
    noteBodyLoaded: store.noteBodyLoaded,
    texts: index,
  });
  const actions = createCheckboxTasks({
    workspace,
    withNoteBody: store.withNoteBody,
    syncNoteMeta: meta.syncNoteMeta,
  });
  const text = () => store.withNoteBody(id, (md) => md.toString());
  const tree = () =>
    workspace.listTasks().map((t) => ({
      title: t.title,
      status: t.status,
      parent: t.parentId === undefined ? null : workspace.getTask(t.parentId)!.title,
    }));
  return { ...space, id, actions, text, tree };
}

describe("toggleMarkdownTask", () => {
  it.each([
    ["- [ ] call", "- [x] call"],
    ["  * [X] call", "  * [ ] call"],
    ["+ [x] call\r", "+ [ ] call\r"],
  ])("%j becomes %j with a one-character edit", async (line, want) => {
    const { id, actions, text, index, store } = await setup(`Steps\n${line}\nafter`);
    const deltas: unknown[] = [];
    const body = store.openNoteBody(id);
    await body.loaded;
    body.md.observe((e) => deltas.push(...e.delta));
    expect(await actions.toggleMarkdownTask(id, 1)).toBe(true);
    expect(await text()).toBe(`Steps\n${want}\nafter`);
    expect(deltas.filter((d) => "delete" in (d as object))).toEqual([{ delete: 1 }]);
    expect(index.indexedText(id)).toBe(`Steps\n${want}\nafter`);
  });

  it.each([
    ["a numbered item", "1. [ ] call\n2) [x] call"],
    ["a quoted item", "> - [ ] call\n> > 3. [X] call"],
    ["an item nested in a numbered one", "1. list\n   - [ ] call"],
    ["an item opening a list inside a list item", "- - [ ] call\n1. * [x] call"],
    ["a quoted item inside a list item", "- > - [ ] call\n* > 1) [X] call"],
  ])("ticks every box the reading view draws, in %s", async (_case, lines) => {
    const { id, actions, text } = await setup(`Steps\n${lines}`);
    const boxes = [...renderMarkdownHtml(`Steps\n${lines}`).matchAll(/data-task-line="(\d+)"/g)];
    expect(boxes.length).toBeGreaterThan(0);
    let want = `Steps\n${lines}`;
    for (const [, line] of boxes) {
      expect(await actions.toggleMarkdownTask(id, Number(line))).toBe(true);
      const rows = want.split("\n");
      rows[Number(line)] = rows[Number(line)]!.replace(/\[([ xX])\]/, (_m, mark: string) =>
        mark === " " ? "[x]" : "[ ]",
      );
      want = rows.join("\n");
      expect(await text()).toBe(want);
    }
  });

  it.each([
    ["a plain list item", "- call", 1],
    ["a line that does not exist", "- [ ] call", 5],
    ["a negative line", "- [ ] call", -1],
  ])("returns false for %s and leaves the text", async (_case, line, at) => {
    const { id, actions, text } = await setup(`Steps\n${line}`);
    expect(await actions.toggleMarkdownTask(id, at)).toBe(false);
    expect(await text()).toBe(`Steps\n${line}`);
  });

  it("returns false for a note that does not exist, creating no body", async () => {
    const { actions, workspace } = await setup("x");
    const bodies = workspace.bodies.size;
    expect(await actions.toggleMarkdownTask("01HV0000000000000000000099", 0)).toBe(false);
    expect(workspace.bodies.size).toBe(bodies);
  });

  it("merges a tick with a concurrent edit on another replica", async () => {
    const { id, actions, store } = await setup("Steps\n- [ ] call");
    const body = store.openNoteBody(id);
    await body.loaded;
    const other = new Y.Doc();
    Y.applyUpdate(other, Y.encodeStateAsUpdate(body.md.doc!));
    const before = Y.encodeStateVector(body.md.doc!);
    other.getText("md").insert(0, "Today: ");
    await actions.toggleMarkdownTask(id, 1);
    Y.applyUpdate(other, Y.encodeStateAsUpdate(body.md.doc!, Y.encodeStateVector(other)));
    Y.applyUpdate(body.md.doc!, Y.encodeStateAsUpdate(other, before));
    expect(body.md.toString()).toBe("Today: Steps\n- [x] call");
    expect(other.getText("md").toString()).toBe("Today: Steps\n- [x] call");
  });
});

const NESTED = ["Steps", "- [ ] one", "  - [x] one.a", "- [ ] two", "text stays"].join("\n");

describe("moveMarkdownTasksToTree", () => {
  it("creates root tasks and subtasks, removes exactly the moved lines and refreshes the note", async () => {
    const { id, actions, text, tree, index } = await setup(NESTED);
    expect(await actions.moveMarkdownTasksToTree(id)).toBe(3);
    expect(tree()).toEqual([
      { title: "one", status: "todo", parent: null },
      { title: "one.a", status: "done", parent: "one" },
      { title: "two", status: "todo", parent: null },
    ]);
    expect(await text()).toBe("Steps\ntext stays");
    expect(index.indexedText(id)).toBe("Steps\ntext stays");
  });

  it("moves a selected child alone to the top", async () => {
    const { id, actions, text, tree } = await setup(NESTED);
    expect(await actions.moveMarkdownTasksToTree(id, [2])).toBe(1);
    expect(tree()).toEqual([{ title: "one.a", status: "done", parent: null }]);
    expect(await text()).toBe(["Steps", "- [ ] one", "- [ ] two", "text stays"].join("\n"));
  });

  it("hangs the items under the linked task, or makes roots when that task is trashed", async () => {
    const { id, workspace, actions, tree } = await setup("- [ ] a\n- [ ] b");
    const linked = workspace.createTask({ title: "Linked" });
    workspace.updateNote(id, { linkedTaskId: linked.id });
    expect(await actions.moveMarkdownTasksToTree(id, [0])).toBe(1);
    workspace.trashTask(linked.id);
    expect(await actions.moveMarkdownTasksToTree(id)).toBe(1);
    expect(tree()).toEqual([
      { title: "Linked", status: "todo", parent: null },
      { title: "a", status: "todo", parent: "Linked" },
      { title: "b", status: "todo", parent: null },
    ]);
  });

  it.each([
    ["three levels of checkboxes", "- [ ] a\n  - [ ] b\n    - [ ] c", false],
    ["a nested checkbox under a linked task", "- [ ] a\n  - [ ] b", true],
  ])("refuses %s as a whole, leaving nothing half-done", async (_case, body, link) => {
    const { id, workspace, actions, text } = await setup(body);
    if (link) workspace.updateNote(id, { linkedTaskId: workspace.createTask({ title: "L" }).id });
    const tasksBefore = workspace.tasks.size;
    await expect(actions.moveMarkdownTasksToTree(id)).rejects.toThrow(
      "A subtask cannot contain another subtask",
    );
    expect(workspace.tasks.size).toBe(tasksBefore);
    expect(await text()).toBe(body);
  });

  it("refuses every item under a linked task that is itself a subtask", async () => {
    const { id, workspace, actions, text } = await setup("- [ ] a");
    const root = workspace.createTask({ title: "Root" });
    const sub = workspace.createTask({ title: "Sub", parentId: root.id });
    workspace.updateNote(id, { linkedTaskId: sub.id });
    await expect(actions.moveMarkdownTasksToTree(id)).rejects.toThrow(
      "A subtask cannot contain another subtask",
    );
    expect(workspace.tasks.size).toBe(2);
    expect(await text()).toBe("- [ ] a");
  });

  it("keeps an edit another device makes meanwhile in a line between the moved ones", async () => {
    const { id, actions, store } = await setup("Plan\n- [ ] a\nkeep me\n- [ ] b\nend");
    const body = store.openNoteBody(id);
    await body.loaded;
    const doc = body.md.doc!;
    const other = new Y.Doc({ gc: false });
    Y.applyUpdate(other, Y.encodeStateAsUpdate(doc));
    const before = Y.encodeStateVector(other);
    other.getText("md").insert("Plan\n- [ ] a\nkeep ".length, "really ");
    expect(await actions.moveMarkdownTasksToTree(id)).toBe(2);
    Y.applyUpdate(other, Y.encodeStateAsUpdate(doc, Y.encodeStateVector(other)));
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(other, before));
    expect(body.md.toString()).toBe("Plan\nkeep really me\nend");
    expect(other.getText("md").toString()).toBe("Plan\nkeep really me\nend");
  });

  it("moves nothing from a note without checkboxes", async () => {
    const { id, actions, workspace } = await setup("just text");
    expect(await actions.moveMarkdownTasksToTree(id)).toBe(0);
    expect(await actions.moveMarkdownTasksToTree(id, [])).toBe(0);
    expect(workspace.tasks.size).toBe(0);
  });
});
