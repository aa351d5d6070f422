// Syntax-tree helpers shared by the editor's decorations: bounded to what is on screen.
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { SyntaxNode, Tree } from "@lezer/common";
import type { MarkdownExtension } from "@lezer/markdown";
import { MARKDOWN_DIALECT, parseWikiLinks, type WikiLink } from "@mivo/core";

// How long the decorations of one state may wait for the parser before using what it has.
const PARSE_BUDGET_MS = 20;

// States whose budget one decoration pass already spent: each pass would otherwise wait its own
// budget on the same unfinished parse, and a key in a long list cost five of them.
const outOfBudget = new WeakSet<EditorState>();

/** The syntax tree up to `to`, parsed within a small time budget (a partial tree otherwise). */
export function treeUpTo(state: EditorState, to: number): Tree {
  if (outOfBudget.has(state)) return syntaxTree(state);
  const tree = ensureSyntaxTree(state, to, PARSE_BUDGET_MS);
  if (tree) return tree;
  outOfBudget.add(state);
  return syntaxTree(state);
}

// The parser reads a paragraph whole, then its inline text whole, and cannot stop or reuse
// anything inside it: a key in a log of thousands of lines with no blank line reparsed them all.
// The editor's tree ends such a paragraph at a line that starts a paragraph the same way either
// way; emphasis spanning that line break loses its colour, and nothing else changes.
const PARAGRAPH_PIECE_CHARS = 2048;
const LETTER = /^\p{L}/u;

function plainFirstLine(content: string): boolean {
  const end = content.indexOf("\n");
  const first = end < 0 ? content : content.slice(0, end);
  return first[0] !== "[" && !first.includes("|");
}

/** Ends long top-level paragraphs in pieces, so an edit reparses one piece, not the paragraph. */
export const PARAGRAPH_PIECES: MarkdownExtension = {
  parseBlock: [
    {
      name: "ParagraphPieces",
      // Only a plain paragraph at the top: quotes, lists, tables (a pipe in the first line) and
      // link definitions ("[" first) keep their lines together.
      endLeaf: (cx, line, leaf) =>
        cx.depth === 1 &&
        line.indent === 0 &&
        leaf.content.length >= PARAGRAPH_PIECE_CHARS &&
        LETTER.test(line.text) &&
        plainFirstLine(leaf.content),
    },
  ],
};

const CODE_NODES = new Set(["FencedCode", "CodeBlock", "InlineCode", "CodeText"]);

/** Whether the position lies inside code (fenced, indented or inline). */
export function insideCode(tree: Tree, pos: number): boolean {
  for (let node: SyntaxNode | null = tree.resolveInner(pos, 1); node; node = node.parent) {
    if (CODE_NODES.has(node.name)) return true;
  }
  return false;
}

/**
 * The wiki links of the lines from `from` to `to`. Links never cross a line, so the lines are
 * parsed alone and the tree tells which of them stand in code.
 */
export function wikiLinksIn(state: EditorState, tree: Tree, from: number, to: number): WikiLink[] {
  const start = state.doc.lineAt(from).from;
  const end = state.doc.lineAt(to).to;
  const text = state.sliceDoc(start, end);
  if (!text.includes("[[")) return [];
  const links: WikiLink[] = [];
  for (const link of parseWikiLinks(text)) {
    const at = { ...link, from: link.from + start, to: link.to + start };
    if (!insideCode(tree, at.from)) links.push(at);
  }
  return links;
}

/** The wiki link that holds `pos` (from ≤ pos < to), if any. */
export function wikiLinkAt(state: EditorState, pos: number): WikiLink | null {
  const line = state.doc.lineAt(pos);
  const tree = treeUpTo(state, line.to);
  return (
    wikiLinksIn(state, tree, line.from, line.to).find((l) => l.from <= pos && pos < l.to) ?? null
  );
}

/** The editor's Markdown: the system's dialect, long paragraphs in pieces. */
export const EDITOR_MARKDOWN: MarkdownExtension = [MARKDOWN_DIALECT, PARAGRAPH_PIECES];
