// Live preview: raw Markdown reads like a page. Marks are hidden and blocks styled on the lines that
// are not being edited; the text itself never changes. Only what is on screen is decorated.
import type { EditorState, Range } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  ViewPlugin,
  WidgetType,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import type { SyntaxNode } from "@lezer/common";
import { safeUrl } from "@mivo/core";
import { tr } from "../i18n";
import { writeClipboardText } from "../host";
import { openExternalUrl } from "./opener";
import { treeUpTo, wikiLinkAt, wikiLinksIn } from "./syntax";

/** The line numbers under the selection: each range from its start line to its last character's. */
export function activeLines(state: EditorState): Set<number> {
  const lines = new Set<number>();
  for (const r of state.selection.ranges) {
    const first = state.doc.lineAt(r.from).number;
    const last = r.empty ? first : state.doc.lineAt(Math.max(r.from, r.to - 1)).number;
    for (let n = first; n <= last; n++) lines.add(n);
  }
  return lines;
}

const hidden = Decoration.replace({});
const liveLink = Decoration.mark({ class: "cm-live-link" });
const codeLine = Decoration.line({ class: "cm-live-code" });
const codeOpen = Decoration.line({ class: "cm-live-code cm-live-code-open" });
const codeClose = Decoration.line({ class: "cm-live-code cm-live-code-close" });
const quoteLine = Decoration.line({ class: "cm-live-blockquote" });

/** The Copy button of a fenced block: never moves the caret, never seen by the editor. */
class CopyWidget extends WidgetType {
  constructor(readonly text: string) {
    super();
  }
  override eq(other: CopyWidget) {
    return other.text === this.text;
  }
  toDOM() {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "code-copy";
    button.textContent = tr("copy");
    button.title = tr("copy");
    button.setAttribute("aria-label", tr("copy"));
    button.addEventListener("mousedown", (e) => e.preventDefault());
    button.addEventListener("pointerdown", (e) => e.preventDefault());
    let timer: ReturnType<typeof setTimeout> | undefined;
    button.addEventListener("click", (e) => {
      e.preventDefault();
      e.stopPropagation();
      writeClipboardText(this.text).then(
        () => {
          button.textContent = tr("copied");
          clearTimeout(timer);
          timer = setTimeout(() => (button.textContent = tr("copy")), 1500);
        },
        () => {},
      );
    });
    return button;
  }
  override ignoreEvent() {
    return true;
  }
}

/** The text a fenced block's Copy button copies: its content lines, without a final line feed. */
export function fencedCodeContent(state: EditorState, block: SyntaxNode): string {
  const first = state.doc.lineAt(block.from);
  const last = state.doc.lineAt(block.to);
  if (last.number === first.number) return "";
  // A block still being typed has no closing fence: its last line is content, not a fence.
  let marks = 0;
  for (let c = block.firstChild; c; c = c.nextSibling) if (c.name === "CodeMark") marks++;
  const closed = marks >= 2;
  const endLine = closed ? last.number - 1 : last.number;
  if (endLine <= first.number) return "";
  return state.sliceDoc(state.doc.line(first.number + 1).from, state.doc.line(endLine).to);
}

const HIDDEN_MARKS = new Set(["EmphasisMark", "StrikethroughMark", "QuoteMark"]);

function inside(ranges: readonly { from: number; to: number }[], pos: number): boolean {
  return ranges.some((r) => r.from <= pos && pos < r.to);
}

/** The live-preview decorations of the given ranges of the text. */
export function livePreviewDecorations(
  state: EditorState,
  visible: readonly { from: number; to: number }[],
): DecorationSet {
  const active = activeLines(state);
  const lineNo = (pos: number) => state.doc.lineAt(pos).number;
  const isActive = (pos: number) => active.has(lineNo(pos));
  const end = visible.length ? visible[visible.length - 1]!.to : 0;
  const tree = treeUpTo(state, end);
  const out: Range<Decoration>[] = [];
  const quoteLines = new Set<number>();
  const seenBlocks = new Set<number>();
  const seenHidden = new Set<string>();
  const hideRange = (a: number, b: number) => {
    // Visible ranges can share a line: each range is hidden once.
    const key = `${a}:${b}`;
    if (seenHidden.has(key)) return;
    seenHidden.add(key);
    out.push(hidden.range(a, b));
  };

  for (const { from, to } of visible) {
    const wikis = wikiLinksIn(state, tree, from, to);
    const hide = (a: number, b: number, owner: SyntaxNode) => {
      if (a >= b || inside(wikis, a)) return;
      if (isActive(a) || isActive(owner.from)) return;
      hideRange(a, b);
    };
    for (const link of wikis) {
      if (isActive(link.from)) continue;
      const text = state.sliceDoc(link.from, link.to);
      const bar = link.alias === undefined ? -1 : text.indexOf("|");
      hideRange(link.from, bar >= 0 ? link.from + bar + 1 : link.from + 2);
      hideRange(link.to - 2, link.to);
    }
    tree.iterate({
      from,
      to,
      enter: (ref) => {
        const node = ref.node;
        switch (node.name) {
          case "FencedCode": {
            if (seenBlocks.has(node.from)) return false;
            seenBlocks.add(node.from);
            const first = state.doc.lineAt(node.from);
            if (active.has(first.number)) return false;
            const last = state.doc.lineAt(node.to);
            for (let n = first.number; n <= last.number; n++) {
              const line = state.doc.line(n);
              if (line.to < from || line.from > to) continue;
              const deco = n === first.number ? codeOpen : n === last.number ? codeClose : codeLine;
              out.push(deco.range(line.from));
            }
            out.push(
              Decoration.widget({
                widget: new CopyWidget(fencedCodeContent(state, node)),
                side: 1,
              }).range(first.to),
            );
            return false;
          }
          case "Blockquote": {
            if (isActive(node.from)) return;
            const last = lineNo(node.to);
            for (let n = lineNo(node.from); n <= last; n++) {
              if (active.has(n) || quoteLines.has(n)) continue;
              const line = state.doc.line(n);
              if (line.to < from || line.from > to) continue;
              quoteLines.add(n);
              out.push(quoteLine.range(line.from));
            }
            return;
          }
          case "HeaderMark": {
            const parent = node.parent;
            if (!parent) return;
            // An opening mark takes the one space after it along.
            const opening =
              node.from === parent.from || state.sliceDoc(parent.from, node.from).trim() === "";
            const next = state.sliceDoc(node.to, node.to + 1);
            hide(
              node.from,
              opening && (next === " " || next === "\t") ? node.to + 1 : node.to,
              parent,
            );
            return;
          }
          case "CodeMark":
            if (node.parent?.name === "InlineCode") hide(node.from, node.to, node.parent);
            return;
          case "LinkMark":
            if (node.parent) hide(node.from, node.to, node.parent);
            return;
          case "URL": {
            const parent = node.parent;
            if (parent && (parent.name === "Link" || parent.name === "Image")) {
              hide(node.from, node.to, parent);
            } else if (!inside(wikis, node.from)) {
              out.push(liveLink.range(node.from, node.to));
            }
            return;
          }
          case "Link": {
            const marks = node.getChildren("LinkMark");
            const open = marks[0];
            const close = marks[1];
            if (open && close && close.from > open.to && !inside(wikis, open.from)) {
              out.push(liveLink.range(open.to, close.from));
            }
            return;
          }
          default:
            if (HIDDEN_MARKS.has(node.name) && node.parent) hide(node.from, node.to, node.parent);
        }
      },
    });
  }
  return Decoration.set(out, true);
}

/** The live-preview decorations, kept for the visible part of the text. */
export const livePreviewExtension = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = livePreviewDecorations(view.state, view.visibleRanges);
    }
    update(update: ViewUpdate) {
      if (
        update.docChanged ||
        update.viewportChanged ||
        update.selectionSet ||
        syntaxTree(update.startState) !== syntaxTree(update.state)
      ) {
        this.decorations = livePreviewDecorations(update.state, update.view.visibleRanges);
      }
    }
  },
  { decorations: (v) => v.decorations },
);

/** A link under a text position. */
export interface PreviewLink {
  kind: "wiki" | "url";
  target: string;
  from: number;
  to: number;
}

/** The link under a text position: a wiki link, a link's label or a bare address; else null. */
export function previewLinkAt(state: EditorState, pos: number): PreviewLink | null {
  const wiki = wikiLinkAt(state, pos);
  if (wiki) return { kind: "wiki", target: wiki.target, from: wiki.from, to: wiki.to };
  const tree = treeUpTo(state, state.doc.lineAt(pos).to);
  for (let node: SyntaxNode | null = tree.resolveInner(pos, -1); node; node = node.parent) {
    if (node.name === "Image") return null;
    if (node.name === "Link" || node.name === "Autolink") {
      const url = node.getChild("URL");
      if (!url) return null;
      if (node.name === "Link") {
        const [open, close] = node.getChildren("LinkMark");
        if (!open || !close || pos < open.to || pos > close.from) return null;
      }
      const address = state.sliceDoc(url.from, url.to).replace(/^<|>$/g, "");
      const target = safeUrl(address, false);
      return target === null ? null : { kind: "url", target, from: node.from, to: node.to };
    }
    if (node.name === "URL") {
      const parent = node.parent?.name;
      if (parent === "Link" || parent === "Image" || parent === "Autolink") continue;
      const target = safeUrl(state.sliceDoc(node.from, node.to), false);
      return target === null ? null : { kind: "url", target, from: node.from, to: node.to };
    }
  }
  return null;
}

/** Follows a link: a wiki link in the application, an address through the system's opener. */
export function followPreviewLink(
  link: PreviewLink,
  onOpenWikiLink: (target: string) => void,
): void {
  if (link.kind === "wiki") onOpenWikiLink(link.target);
  else openExternalUrl(link.target);
}

// Beyond this distance a touch is a swipe, not a tap.
const TAP_SLOP_PX = 10;

/** Tap-to-follow links on touch screens, without raising the keyboard. */
export function livePreviewTouchLinks(onOpenWikiLink: (target: string) => void) {
  let press: { x: number; y: number; link: PreviewLink } | null = null;
  return EditorView.domEventHandlers({
    touchstart(event, view) {
      press = null;
      if (event.touches.length !== 1) return false;
      const touch = event.touches[0]!;
      const pos = view.posAtCoords({ x: touch.clientX, y: touch.clientY });
      if (pos === null) return false;
      const link = previewLinkAt(view.state, pos);
      if (!link) return false;
      const head = view.state.selection.main.head;
      // A link being edited takes taps as caret moves, like any text.
      if (view.hasFocus && head >= link.from && head <= link.to) return false;
      press = { x: touch.clientX, y: touch.clientY, link };
      return false;
    },
    touchmove(event) {
      const touch = event.touches[0];
      if (
        press &&
        touch &&
        Math.hypot(touch.clientX - press.x, touch.clientY - press.y) > TAP_SLOP_PX
      ) {
        press = null;
      }
      return false;
    },
    touchend(event) {
      if (!press) return false;
      const { link } = press;
      press = null;
      // Only cancelling the end keeps the system from placing the caret and raising the keyboard.
      event.preventDefault();
      followPreviewLink(link, onOpenWikiLink);
      return true;
    },
    touchcancel() {
      press = null;
      return false;
    },
  });
}
