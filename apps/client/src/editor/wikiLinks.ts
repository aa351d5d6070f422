// Wiki links in the editor (both modes): marked, followed with Cmd or Ctrl, completed after "[[",
// and dropped in from the notes list.
import {
  autocompletion,
  closeCompletion,
  completionStatus,
  startCompletion,
  type Completion,
  type CompletionContext,
  type CompletionResult,
} from "@codemirror/autocomplete";
import { EditorSelection, Prec, type Range } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  ViewPlugin,
  keymap,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import { tr } from "../i18n";
import type { EditorServices } from "./editorServices";
import { treeUpTo, wikiLinkAt, wikiLinksIn } from "./syntax";
import { wikiLinkTarget } from "./wikiLinkDrop";

export { insertWikiLinkAtPoint, insertWikiLinkInView, wikiLinkTarget } from "./wikiLinkDrop";

function markLinks(view: EditorView): DecorationSet {
  const { state } = view;
  const visible = view.visibleRanges;
  const tree = treeUpTo(state, visible.length ? visible[visible.length - 1]!.to : 0);
  const out: Range<Decoration>[] = [];
  const seen = new Set<number>();
  for (const { from, to } of visible) {
    for (const link of wikiLinksIn(state, tree, from, to)) {
      if (seen.has(link.from)) continue;
      seen.add(link.from);
      out.push(
        Decoration.mark({
          class: "cm-wiki-link",
          attributes: {
            "data-wiki-target": link.target,
            title: tr("cmd-ctrl-click-to-open-the-note"),
          },
        }).range(link.from, link.to),
      );
    }
  }
  return Decoration.set(out, true);
}

const wikiMarks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = markLinks(view);
    }
    update(update: ViewUpdate) {
      if (
        update.docChanged ||
        update.viewportChanged ||
        syntaxTree(update.startState) !== syntaxTree(update.state)
      ) {
        this.decorations = markLinks(update.view);
      }
    }
  },
  { decorations: (v) => v.decorations },
);

const OPEN_LINK = /\[\[[^\]\n|]*$/;
// What follows the cursor when it stands in the target of a link already closed: the rest of the
// target, then the alias if any, then the closing brackets.
const LINK_TAIL = /^([^\][\n|]*)((?:\|[^\][\n]*)?)\]\]/;

/** What the editor's wiki links do outside it: follow a link, and list the titles to complete. */
export interface WikiLinkHandlers {
  open(target: string): void;
  completionTitles: EditorServices["completionTitles"];
}

/** Where a label falls among others, the way the locale orders them: equal ones share a rank. */
export interface LabelRanks {
  /** Makes every label of `labels` ranked. */
  rank(labels: readonly string[]): void;
  compare(a: string, b: string): number;
}

/** How many new labels are placed one by one; more are sorted with the rest. */
const PLACED_ONE_BY_ONE = 64;

/**
 * Ranks kept between calls: the list opened at "[[" sorted every title by locale each time, which
 * held it up with 10,000 notes, while between two openings a title or two change at most.
 */
export function labelRanks(): LabelRanks {
  // Distinct labels in locale order; `tied[i]` when label i compares equal to label i - 1.
  let sorted: string[] = [];
  let tied: boolean[] = [];
  let ranks = new Map<string, number>();
  const order = (a: string, b: string) => a.localeCompare(b);

  function rebuild(labels: Iterable<string>): void {
    sorted = [...new Set(labels)].sort(order);
    tied = sorted.map((label, i) => i > 0 && order(sorted[i - 1]!, label) === 0);
  }

  function place(label: string): void {
    let low = 0;
    let high = sorted.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (order(sorted[mid]!, label) <= 0) low = mid + 1;
      else high = mid;
    }
    sorted.splice(low, 0, label);
    tied.splice(low, 0, low > 0 && order(sorted[low - 1]!, label) === 0);
    if (low + 1 < sorted.length) tied[low + 1] = order(label, sorted[low + 1]!) === 0;
  }

  return {
    rank(labels) {
      const fresh = new Set<string>();
      for (const label of labels) if (!ranks.has(label)) fresh.add(label);
      if (fresh.size === 0) return;
      // Labels no longer offered stay placed until they outnumber the rest.
      if (fresh.size > PLACED_ONE_BY_ONE || sorted.length > 2 * labels.length + PLACED_ONE_BY_ONE)
        rebuild(labels);
      else for (const label of fresh) place(label);
      ranks = new Map();
      let rank = 0;
      sorted.forEach((label, i) => {
        if (!tied[i]) rank = i;
        ranks.set(label, rank);
      });
    },
    compare(a, b) {
      const x = ranks.get(a);
      const y = ranks.get(b);
      return x === undefined || y === undefined ? order(a, b) : x - y;
    },
  };
}

/** The `[[` completion source over the note titles, without the note being edited. */
export function wikiLinkCompletions(
  noteId: string,
  completionTitles: WikiLinkHandlers["completionTitles"],
  ranks?: LabelRanks,
) {
  return (context: CompletionContext): CompletionResult | null => {
    const before = context.matchBefore(OPEN_LINK);
    if (!before) return null;
    const from = before.from + 2;
    const titles = completionTitles(noteId);
    ranks?.rank(titles.map((t) => t.title));
    const options: Completion[] = titles.map(({ title }) => ({
      label: title,
      apply: (view, _completion, start, end) => {
        // Chosen inside a link: the chosen title replaces its whole target and keeps its alias;
        // closing it again would leave the rest of the link behind as text.
        const tail = LINK_TAIL.exec(view.state.sliceDoc(end, view.state.doc.lineAt(end).to));
        const to = end + (tail ? tail[1]!.length : 0);
        const insert = wikiLinkTarget(title) + (tail ? "" : "]]");
        const cursor = start + insert.length + (tail ? tail[2]!.length + 2 : 0);
        view.dispatch({
          changes: { from: start, to, insert },
          selection: EditorSelection.cursor(cursor),
          userEvent: "input.complete",
        });
      },
    }));
    return { from, options, validFor: /^[^\]\n|]*$/ };
  };
}

// A completion asked for by the last key, its list not shown yet, would take Escape for itself:
// it is dropped and the key goes on (to leave focus). A list on screen still takes the key.
const escapeUnseenCompletion = Prec.highest(
  keymap.of([
    {
      key: "Escape",
      run: (view) => {
        if (completionStatus(view.state) === null) return false;
        if (view.dom.querySelector(".cm-tooltip-autocomplete")) return false;
        closeCompletion(view);
        return false;
      },
    },
  ]),
);

// One page offers the same titles in every editor.
const titleRanks = labelRanks();

/** Wiki-link marks, the Cmd/Ctrl click, and the `[[` completion. */
export function wikiLinkExtensions(noteId: string, links: WikiLinkHandlers) {
  return [
    wikiMarks,
    EditorView.domEventHandlers({
      mousedown(event, view) {
        if (!(event.metaKey || event.ctrlKey) || event.button !== 0) return false;
        const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
        if (pos === null) return false;
        const link = wikiLinkAt(view.state, pos);
        if (!link) return false;
        event.preventDefault();
        links.open(link.target);
        return true;
      },
    }),
    // Ahead of the completion's own keys.
    escapeUnseenCompletion,
    autocompletion({
      override: [wikiLinkCompletions(noteId, links.completionTitles, titleRanks)],
      // The list's own order (score, then the label by locale), from ranks kept between openings.
      compareCompletions: (a, b) =>
        titleRanks.compare(a.sortText || a.label, b.sortText || b.label),
      activateOnTyping: true,
      maxRenderedOptions: 30,
      icons: false,
    }),
  ];
}

/** Opens the `[[` completion at the cursor (the keyboard bar's link button). */
export function openWikiLinkCompletion(view: EditorView): boolean {
  return startCompletion(view);
}
