import { act, cleanup, waitFor } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import {
  requestTaskCheckbox,
  resetActiveSurface,
  revealHeading,
} from "../src/editor/activeSurface";
import { ReadingView, READING_DELAY_MS } from "../src/editor/ReadingView";
import { Workspace } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import type { EditorServices } from "../src/editor/editorServices";
import { renderWith } from "./servicesKit";
import { highlightCodeBlocks } from "../src/ui/highlightCodeBlocks";

let doc: Y.Doc;
let toggles: [string, number][];
let workspace: Workspace;

let editor: Partial<EditorServices> = {};
const render = (ui: ReactElement) => renderWith({ editor }, ui);

beforeEach(() => {
  doc = new Y.Doc();
  toggles = [];
  workspace = new Workspace("t");
  bindPageSpace({
    workspace,
    openNoteBody: () => ({
      md: doc.getText("md"),
      loaded: Promise.resolve(),
      durable: async () => {},
      replaced: new Promise<void>(() => {}),
      release: async () => {},
    }),
  });
  editor = {
    toggleMarkdownTask: async (id, line) => {
      toggles.push([id, line]);
      return true;
    },
  };
});

afterEach(() => {
  cleanup();
  resetActiveSurface();
  vi.useRealTimers();
});

async function show(text: string, onOpen: (t: string) => void = () => {}) {
  doc.getText("md").insert(0, text);
  const result = render(<ReadingView noteId="n1" onOpenWikiLink={onOpen} />);
  const article = result.container.querySelector(".reading-article") as HTMLElement;
  await waitFor(() => expect(article.querySelector(".md-empty")).toBeNull());
  return { ...result, article };
}

describe("reading view clicks", () => {
  it("ticks the line the box was drawn from, and never the native box itself", async () => {
    const { article } = await show("intro\n- [ ] one\n- [ ] two\n");
    const boxes = article.querySelectorAll<HTMLInputElement>(".md-task-checkbox");
    expect(boxes).toHaveLength(2);
    await act(async () => boxes[1]!.click());
    expect(boxes[1]!.checked).toBe(false);
    expect(toggles).toEqual([["n1", 2]]);
  });

  // Another device edits above the box within the view's quiet period; the last box is clicked.
  it.each([
    ["a line moved in", "- [ ] one\n- [ ] two\n", [0, 0, "new line\n"], []],
    [
      "a line of the same words moved in",
      "Mon\n- [ ] water\nTue\n- [ ] water\n",
      [0, 0, "Sun\n- [ ] water\n"],
      [],
    ],
    ["a box above ticked", "- [ ] one\n- [ ] two\n", [3, 1, "x"], [["n1", 1]]],
  ] as const)("%s: ticks only the line the box was drawn from", async (_name, text, edit, want) => {
    const { article } = await show(text);
    const [at, removed, inserted] = edit;
    doc.getText("md").delete(at, removed);
    doc.getText("md").insert(at, inserted);
    const boxes = article.querySelectorAll<HTMLInputElement>(".md-task-checkbox");
    await act(async () => boxes[boxes.length - 1]!.click());
    expect(toggles).toEqual(want);
  });

  it("opens wiki links by click and by Enter, and loads one deferred picture", async () => {
    const opened: string[] = [];
    const { article } = await show(
      "[[Plan|the plan]]\n\n![a](https://example.org/a.png) ![b](https://example.org/b.png)\n",
      (t) => opened.push(t),
    );
    const link = article.querySelector<HTMLElement>(".wiki-link")!;
    link.click();
    link.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    expect(opened).toEqual(["Plan", "Plan"]);
    const deferred = article.querySelectorAll<HTMLElement>(".deferred-image");
    expect(deferred).toHaveLength(2);
    deferred[0]!.click();
    expect(article.querySelectorAll(".deferred-image")).toHaveLength(1);
    expect(article.querySelector("img")?.getAttribute("src")).toBe("https://example.org/a.png");
  });

  it("gives every code block a Copy button", async () => {
    const { article } = await show("```\na\n```\n\n```\nb\n```\n");
    expect(article.querySelectorAll("pre > .code-copy")).toHaveLength(2);
  });
});

describe("reading view rendering", () => {
  it("shows plain code at once, then coloured", async () => {
    const { article } = await show("```python\ndef f():\n    return 1\n```\n");
    expect(article.querySelector("pre code")?.textContent).toContain("def f()");
    await waitFor(() => expect(article.querySelector("pre code span")).not.toBeNull());
  });

  it("drops a colouring that arrives after its text was replaced", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const md = doc.getText("md");
    md.insert(0, "```rust\nfn main() {}\n```\n");
    const { container } = render(<ReadingView noteId="n1" onOpenWikiLink={() => {}} />);
    await act(async () => {});
    const article = container.querySelector(".reading-article")!;
    expect(article.querySelector("pre code")?.textContent).toContain("fn main");
    act(() => {
      md.delete(0, md.length);
      md.insert(0, "plain words\n");
    });
    act(() => vi.advanceTimersByTime(READING_DELAY_MS));
    expect(article.textContent).toContain("plain words");
    // The grammar the first colouring waits for is loaded now; its result must not come back.
    await highlightCodeBlocks('<pre><code class="language-rust">fn main() {}\n</code></pre>');
    await act(async () => {});
    expect(article.querySelector("pre")).toBeNull();
    expect(article.textContent).toContain("plain words");
  });

  it("registers as the active surface: headings reveal, line actions wait for the editor", async () => {
    const { container } = await show("# A\n\n## B\n");
    const heading = container.querySelector<HTMLElement>('[data-h="1"]')!;
    const scrolled = vi.fn();
    heading.scrollIntoView = scrolled;
    expect(revealHeading(0, 1)).toBe(true);
    expect(scrolled).toHaveBeenCalled();
    expect(requestTaskCheckbox()).toBe(false);
  });
});
