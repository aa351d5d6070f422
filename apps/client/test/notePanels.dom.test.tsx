import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { ReactElement } from "react";
import { freshIndexedDB } from "./idbKit";
import { fakeWindowCommands, installFakeHost, type FakeHost } from "./fakeHost";
import { openSpace, writeBody } from "./spaceKit";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { createNoteLinks } from "../src/notes/linkIndex";
import type { PanelServices } from "../src/panels/panelServices";
import { renderWith } from "./servicesKit";
import { BACKLINK_CHIPS_DRAWN, BacklinksPanel } from "../src/panels/BacklinksPanel";
import { NoteWindow } from "../src/panels/NoteWindow";
import { OutlinePanel } from "../src/panels/OutlinePanel";
import { TemplateChooser } from "../src/panels/TemplateChooser";
import { WikiLinkChooser } from "../src/panels/WikiLinkChooser";

let space: ReturnType<typeof openSpace>;
let links: ReturnType<typeof createNoteLinks>;

let panels: Partial<PanelServices> = {};
// The note window's editor writes no derived data here.
const render = (ui: ReactElement) =>
  renderWith(
    {
      panels,
      editor: {
        syncNoteMeta: () => {},
        holdNoteMeta: () => () => {},
        catchUpNoteMeta: async () => {},
      },
    },
    ui,
  );

beforeEach(() => {
  freshIndexedDB();
  space = openSpace();
  const { workspace, store, index } = space;
  bindPageSpace({ workspace, openNoteBody: store.openNoteBody });
  links = createNoteLinks({ workspace, texts: index });
  panels = { ...index, withNoteBody: store.withNoteBody, links };
});
afterEach(async () => {
  cleanup();
  links.dispose();
  await space.index.closeSearchIndex();
  await space.store.closeAllPersistence();
});

async function note(title: string, text = "", tags: string[] = []) {
  const n = space.workspace.createNote({ title, tags });
  await writeBody(space.store, n.id, `${title}\n${text}`);
  await space.index.putText(n.id, `${title}\n${text}`);
  return n;
}

describe("outline", () => {
  it("indents by level, skips fenced headings and reveals on press", async () => {
    const n = await note("# Top", "```\n# not a heading\n```\n### Deep\n## Middle");
    const onNavigate = vi.fn();
    render(<OutlinePanel noteId={n.id} onNavigate={onNavigate} onClose={() => {}} />);
    const rows = await screen.findAllByRole("button", { name: /Top|Deep|Middle/ });
    expect(rows.map((r) => [r.textContent, r.style.paddingLeft])).toEqual([
      ["Top", "12px"],
      ["Deep", "36px"],
      ["Middle", "24px"],
    ]);
    expect(screen.queryByText("not a heading")).toBeNull();
    fireEvent.click(rows[1]!);
    expect(onNavigate).toHaveBeenCalledOnce();
    expect(screen.getByRole("button", { name: "Close outline" })).toBeTruthy();
  });

  it("says how to make a heading when there is none", async () => {
    const n = await note("plain", "text");
    render(<OutlinePanel noteId={n.id} />);
    await screen.findByText(/No headings yet/);
    expect(screen.queryByRole("button", { name: "Close outline" })).toBeNull();
  });
});

describe("backlinks", () => {
  it("one chip per link; archiving the only linker hides the strip", async () => {
    const target = await note("Target");
    const source = await note("Source", "see [[Target]] and again [[target]]");
    const onOpenNote = vi.fn();
    const view = render(<BacklinksPanel noteId={target.id} onOpenNote={onOpenNote} />);
    const chips = screen.getAllByRole("button", { name: "Open note “Source”" });
    expect(chips).toHaveLength(2);
    fireEvent.click(chips[0]!);
    expect(onOpenNote).toHaveBeenCalledWith(source.id);
    act(() => space.workspace.archiveNote(source.id));
    expect(view.container.innerHTML).toBe("");
  });

  it("draws only the strip's last chips when more link here than it can show", async () => {
    const target = await note("Target");
    const many = BACKLINK_CHIPS_DRAWN + 50;
    const first = await note("First", "[[Target]] ".repeat(many - 100));
    const second = await note("Second", "[[Target]] ".repeat(100));
    const order = links.backlinksOf(target.id).map((b) => b.noteId);
    expect(order).toHaveLength(many);
    render(<BacklinksPanel noteId={target.id} onOpenNote={() => {}} />);
    const chips = screen.getAllByRole("button", { name: /^Open note/ });
    expect(chips).toHaveLength(BACKLINK_CHIPS_DRAWN);
    // The index's tail, in its order: the rows at the strip's foot are the ones it shows.
    const titles = new Map([
      [first.id, "Open note “First”"],
      [second.id, "Open note “Second”"],
    ]);
    expect(chips.map((c) => c.getAttribute("aria-label"))).toEqual(
      order.slice(-BACKLINK_CHIPS_DRAWN).map((id) => titles.get(id)),
    );
  });
});

describe("choosers", () => {
  it("the wiki-link chooser skips gone notes and shows previews", async () => {
    const a = await note("Same", "first words of a");
    const b = await note("Same");
    const onChoose = vi.fn();
    render(
      <WikiLinkChooser
        target="same"
        ids={[a.id, "01GONE0000000000000000000", b.id]}
        onChoose={onChoose}
        onClose={() => {}}
      />,
    );
    expect(screen.getByRole("dialog", { name: "Choose note “same”" })).toBeTruthy();
    const items = screen.getAllByRole("button", { name: /Same/ });
    expect(items.map((i) => i.textContent)).toEqual(["Samefirst words of a", "SameEmpty note"]);
    fireEvent.click(items[1]!);
    expect(onChoose).toHaveBeenCalledWith(b.id);
  });

  it("the empty template chooser names the templates tag as it is called now", async () => {
    space.workspace.renameReservedTag("templates", "patterns");
    const onClose = vi.fn();
    const view = render(<TemplateChooser onChoose={() => {}} onClose={onClose} />);
    expect(
      screen.getByText(
        "Tag any note patterns and it becomes a template. {{date}} and {{time}} are filled in when inserted.",
      ),
    ).toBeTruthy();
    await note("Weekly", "{{date}} plan", ["patterns/work"]);
    view.rerender(<TemplateChooser onChoose={() => {}} onClose={onClose} />);
    await screen.findByText("{{date}} and {{time}} are filled in on insert.");
    expect(screen.getByRole("button", { name: /Weekly/ }).textContent).toContain("{{date}} plan");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
  });
});

describe("note window", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost("note-1");
  });
  afterEach(() => host.remove());

  it("its title follows the note; a refused title is ignored", async () => {
    host.answers.set("plugin:window|set_title", () => {
      throw "window not found";
    });
    const n = await note("First");
    render(<NoteWindow noteId={n.id} />);
    expect(document.title).toBe("First");
    act(() => space.workspace.updateNote(n.id, { title: "" }));
    expect(document.title).toBe("Untitled");
    await waitFor(() =>
      expect(host.calls.filter((c) => c.command === "plugin:window|set_title")).toEqual([
        { command: "plugin:window|set_title", args: { value: "First" } },
        { command: "plugin:window|set_title", args: { value: "Untitled" } },
      ]),
    );
    expect(screen.getByTestId("note-window")).toBeTruthy();
  });

  it("keep-on-top changes only when the host agreed", async () => {
    const n = await note("Pinned");
    host.answers.set("plugin:window|set_always_on_top", () => {
      throw "refused";
    });
    render(<NoteWindow noteId={n.id} />);
    fireEvent.click(screen.getByRole("button", { name: "Keep window on top" }));
    await waitFor(() =>
      expect(host.calls.some((c) => c.command === "plugin:window|set_always_on_top")).toBe(true),
    );
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(screen.getByRole("button", { name: "Keep window on top" })).toBeTruthy();
    const window = fakeWindowCommands(host);
    fireEvent.click(screen.getByRole("button", { name: "Keep window on top" }));
    const unpin = await screen.findByRole("button", { name: "Unpin window" });
    expect(unpin.getAttribute("aria-pressed")).toBe("true");
    expect(
      host.calls.filter((c) => c.command === "plugin:window|set_always_on_top").map((c) => c.args),
    ).toEqual([{ value: true }, { value: true }]);
    expect(window).toEqual({ title: "", onTop: true });
    fireEvent.click(unpin);
    await screen.findByRole("button", { name: "Keep window on top" });
    expect(window.onTop).toBe(false);
  });

  it("a missing note says so", () => {
    render(<NoteWindow noteId="01NOSUCHNOTE00000000000000" />);
    expect(screen.getByText("This note no longer exists")).toBeTruthy();
  });
});
