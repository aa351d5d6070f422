// Syntax-tree helpers shared by the editor's decorations: bounded to what is on screen.
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { SyntaxNode, Tree } from "@lezer/common";
import { parseWikiLinks, type WikiLink } from "@mivo/core";

// How long one decoration pass may wait for the parser before using what it has.
const PARSE_BUDGET_MS = 20;

/** The syntax tree up to `to`, parsed within a small time budget (a partial tree otherwise). */
export function treeUpTo(state: EditorState, to: number): Tree {
  return ensureSyntaxTree(state, to, PARSE_BUDGET_MS) ?? syntaxTree(state);
}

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
