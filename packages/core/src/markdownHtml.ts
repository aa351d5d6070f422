// Markdown → HTML for the reading view, canvas cards and published pages. The page inserts this
// HTML without a sanitiser, so every character of the note leaves here escaped or as markup built
// below, and every address passes `safeUrl`.
import { markdownParser } from "./markdownDialect";
import { parseHeadings } from "./noteText";
import { parseCards, stripCardStates, type Card } from "./cards";
import { decodeDestination, isExternalAddress, safeUrl, zoteroPage } from "./safeUrl";
import { linkLabel, parseWikiLinks } from "./wikiLinks";

/** Whether pictures from other servers load at once or wait for a press. */
export type ExternalImagesMode = "ask" | "load";

export interface MarkdownRenderOptions {
  /** Published page: the public address of a wiki link's target, or null when it has none. */
  wikiHref?: (target: string) => string | null;
  /** How a picture on another server is emitted; absent means `load`. */
  externalImages?: ExternalImagesMode;
  /** The note is a deck: tails are removed and paragraphs are drawn as cards. */
  cards?: boolean;
  /** Accessible names of task checkboxes; the published page keeps the fixed defaults. */
  checkboxLabels?: { check: string; uncheck: string };
}

/** Prefix of heading anchors, in the application and on published pages. */
export const HEADING_ANCHOR = "h-";

const DEFAULT_CHECKBOX_LABELS = {
  check: "Отметить выполненной",
  uncheck: "Отметить невыполненной",
};
const EMPTY = '<p class="md-empty"></p>';
const TOKEN_OPEN = "\ue000";
const TOKEN_CLOSE = "\ue001";
const LINK_ATTRS = 'target="_blank" rel="noopener noreferrer"';

type SyntaxNode = ReturnType<typeof markdownParser.parse>["topNode"];

/** Escapes text for an element's content. */
export function escapeHtml(text: string): string {
  if (!/[&<>]/.test(text)) return text;
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/** Escapes a value for a double-quoted attribute; a line feed becomes a reference, so tags stay on one line. */
export function escapeAttr(value: string): string {
  return escapeHtml(value).replace(/"/g, "&quot;").replace(/\n/g, "&#10;");
}

interface Ctx {
  src: string;
  options: MarkdownRenderOptions;
  /** Where each link's token starts in `src`, in link order, and its length. */
  tokenStarts: number[];
  tokenLength: number[];
  rawLinks: string[];
  linkMarkup: string[];
  linkLabels: string[];
  lineStarts: number[];
  headingByLine: Map<number, number>;
  /** Cards mode: cards by first line, and the lines they were read from. */
  cards: Map<number, Card> | null;
  lines: string[];
  /** Inside a link's label, where a wiki link may not nest another anchor. */
  inLink: boolean;
}

function lineOf(ctx: Ctx, pos: number): number {
  const starts = ctx.lineStarts;
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid]! <= pos) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

function countLines(text: string): number {
  let n = 0;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) n++;
  return n;
}

// Source text with each wiki-link token turned back into what was written, unescaped.
function raw(ctx: Ctx, from: number, to: number): string {
  return replaceTokens(
    ctx,
    from,
    to,
    (i) => ctx.rawLinks[i]!,
    (s) => s,
  );
}

// Source text escaped as element content, wiki-link tokens becoming their markup.
function text(ctx: Ctx, from: number, to: number): string {
  const markup = ctx.inLink ? ctx.linkLabels : ctx.linkMarkup;
  return replaceTokens(ctx, from, to, (i) => markup[i]!, escapeHtml);
}

function replaceTokens(
  ctx: Ctx,
  from: number,
  to: number,
  token: (index: number) => string,
  plain: (s: string) => string,
): string {
  const starts = ctx.tokenStarts;
  // Only offsets where a token was placed count: the note may hold these characters itself.
  let lo = 0;
  let hi = starts.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (starts[mid]! < from) lo = mid + 1;
    else hi = mid;
  }
  let out = "";
  let pos = from;
  for (let i = lo; i < starts.length && starts[i]! + ctx.tokenLength[i]! <= to; i++) {
    out += plain(ctx.src.slice(pos, starts[i])) + token(i);
    pos = starts[i]! + ctx.tokenLength[i]!;
  }
  return pos === from ? plain(ctx.src.slice(from, to)) : out + plain(ctx.src.slice(pos, to));
}

function children(ctx: Ctx, node: SyntaxNode): string {
  let out = "";
  let pos = node.from;
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (c.from > pos) out += text(ctx, pos, c.from);
    out += render(ctx, c);
    pos = c.to;
  }
  if (node.to > pos) out += text(ctx, pos, node.to);
  return out;
}

// Between blocks only indentation and blank lines lie; anything else still shows.
// Concatenated, not joined: a join copies the whole inner text once more at every level.
function blocks(ctx: Ctx, node: SyntaxNode): string {
  let out = "";
  let pos = node.from;
  const gap = (to: number) => {
    if (to > pos && /\S/.test(ctx.src.slice(pos, to))) out += text(ctx, pos, to);
  };
  for (let c = node.firstChild; c; c = c.nextSibling) {
    gap(c.from);
    out += render(ctx, c);
    pos = c.to;
  }
  gap(node.to);
  return out;
}

// Keeps one line feed per source line feed, so that card lines can be found in the output.
function keepLines(ctx: Ctx, node: SyntaxNode, html: string): string {
  const missing = countLines(ctx.src.slice(node.from, node.to)) - countLines(html);
  return missing > 0 ? html + "\n".repeat(missing) : html;
}

const MARKS = new Set([
  "HeaderMark",
  "QuoteMark",
  "ListMark",
  "EmphasisMark",
  "CodeMark",
  "LinkMark",
  "StrikethroughMark",
  "TableDelimiter",
  "CodeInfo",
]);

function render(ctx: Ctx, node: SyntaxNode): string {
  const name = node.name;
  switch (name) {
    case "Document":
      return blocks(ctx, node);
    case "Paragraph":
      return ctx.cards ? cardParagraph(ctx, node) : `<p dir="auto">${children(ctx, node)}</p>\n`;
    case "ATXHeading1":
    case "ATXHeading2":
    case "ATXHeading3":
    case "ATXHeading4":
    case "ATXHeading5":
    case "ATXHeading6":
      return heading(ctx, node, Number(name.slice(-1)), true);
    case "SetextHeading1":
    case "SetextHeading2":
      return heading(ctx, node, Number(name.slice(-1)), false);
    case "Blockquote":
      return `<blockquote dir="auto">${blocks(ctx, node)}</blockquote>\n`;
    case "BulletList":
      return `<ul>${blocks(ctx, node)}</ul>\n`;
    case "OrderedList":
      return `<ol>${blocks(ctx, node)}</ol>\n`;
    case "ListItem":
      return `<li dir="auto">${blocks(ctx, node)}</li>\n`;
    case "FencedCode":
    case "CodeBlock":
      return codeBlock(ctx, node);
    case "HorizontalRule":
      return "<hr/>\n";
    case "HardBreak":
      return "<br/>\n";
    case "Emphasis":
      return `<em>${children(ctx, node)}</em>`;
    case "StrongEmphasis":
      return `<strong>${children(ctx, node)}</strong>`;
    case "Strikethrough":
      return `<del>${children(ctx, node)}</del>`;
    case "InlineCode":
      return inlineCode(ctx, node);
    case "Link":
      return link(ctx, node);
    case "Image":
      return image(ctx, node);
    case "Autolink":
      return autolink(ctx, node.from + 1, node.to - 1);
    case "URL":
      return autolink(ctx, node.from, node.to);
    case "Table":
      return table(ctx, node);
    case "Escape":
      return text(ctx, node.from + 1, node.to);
    case "Entity":
      // Copied as written: the browser resolves it as text, never as markup.
      return ctx.src.slice(node.from, node.to);
    case "TaskMarker":
      return checkbox(ctx, node);
    case "HTMLBlock":
    case "CommentBlock":
    case "ProcessingInstructionBlock":
    case "LinkReference":
      // Shown as text, each in a block of its own so that neighbours do not run together.
      return `<p dir="auto">${node.firstChild ? children(ctx, node) : text(ctx, node.from, node.to)}</p>\n`;
    default:
      if (MARKS.has(name)) return "";
      return node.firstChild ? children(ctx, node) : text(ctx, node.from, node.to);
  }
}

function heading(ctx: Ctx, node: SyntaxNode, level: number, numbered: boolean): string {
  const content = children(ctx, node).trim();
  // Numbers come from parseHeadings by line, so the outline and the page always agree.
  const index = numbered ? ctx.headingByLine.get(lineOf(ctx, node.from)) : undefined;
  const anchor = index === undefined ? "" : ` id="${HEADING_ANCHOR}${index}" data-h="${index}"`;
  return `<h${level}${anchor} dir="auto">${content}</h${level}>\n`;
}

function codeBlock(ctx: Ctx, node: SyntaxNode): string {
  let body = "";
  let info = "";
  let fence: SyntaxNode | null = null;
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (c.name === "CodeText") body += raw(ctx, c.from, c.to);
    else if (c.name === "CodeInfo") info = ctx.src.slice(c.from, c.to);
    else if (c.name === "CodeMark" && !fence) fence = c;
  }
  if (node.name === "FencedCode" && fence) body = unindentFenced(ctx, fence, body);
  const word = /^[A-Za-z0-9_#+.-]+/.exec(info)?.[0];
  const cls = word ? ` class="language-${escapeAttr(word.toLowerCase())}"` : "";
  return `<pre><code${cls}>${escapeHtml(body)}</code></pre>\n`;
}

// A fence indented by n spaces takes up to n spaces off each of its lines (top level only; inside
// quotes and lists the parser has already removed the container's indentation).
function unindentFenced(ctx: Ctx, fence: SyntaxNode, body: string): string {
  const start = ctx.lineStarts[lineOf(ctx, fence.from)]!;
  const indent = ctx.src.slice(start, fence.from);
  if (!indent || !/^ +$/.test(indent)) return body;
  const strip = new RegExp(`^ {1,${indent.length}}`, "gm");
  return body.replace(strip, "");
}

function inlineCode(ctx: Ctx, node: SyntaxNode): string {
  const open = node.firstChild;
  const close = node.lastChild;
  const from = open?.name === "CodeMark" ? open.to : node.from;
  const to = close?.name === "CodeMark" && close !== open ? close.from : node.to;
  let code = raw(ctx, from, to);
  // In a table an escaped pipe belongs to the table, even inside code.
  if (node.parent?.name === "TableCell") code = code.replace(/\\\|/g, "|");
  return `<code>${escapeHtml(code)}</code>`;
}

function destination(ctx: Ctx, url: SyntaxNode | null): string {
  if (!url) return "";
  let value = raw(ctx, url.from, url.to);
  if (value.startsWith("<") && value.endsWith(">")) value = value.slice(1, -1);
  // Resolved before the address rule judges it, never after.
  return decodeDestination(value);
}

// A link or picture without a destination of its own (a reference) stays the text as written.
function asWritten(ctx: Ctx, node: SyntaxNode): string | null {
  for (let c = node.firstChild; c; c = c.nextSibling)
    if (c.name === "LinkMark" && ctx.src[c.from] === "(") return null;
  let out = "";
  let pos = node.from;
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (c.from > pos) out += text(ctx, pos, c.from);
    out += c.name === "LinkMark" ? text(ctx, c.from, c.to) : render(ctx, c);
    pos = c.to;
  }
  return out + text(ctx, pos, node.to);
}

function link(ctx: Ctx, node: SyntaxNode): string {
  const reference = asWritten(ctx, node);
  if (reference !== null) return reference;
  let label = "";
  let title = "";
  let url: SyntaxNode | null = null;
  let inDestination = false;
  const outer = ctx.inLink;
  ctx.inLink = true;
  let pos = node.from;
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (!inDestination && c.from > pos) label += text(ctx, pos, c.from);
    pos = c.to;
    if (c.name === "LinkMark") {
      if (ctx.src[c.from] === "(") inDestination = true;
    } else if (c.name === "URL" && inDestination) url = c;
    else if (c.name === "LinkTitle") title = " " + text(ctx, c.from, c.to);
    else label += render(ctx, c);
  }
  ctx.inLink = outer;
  label += title;
  const address = destination(ctx, url);
  const safe = safeUrl(address, false);
  const shown = label || escapeHtml(address);
  if (safe === null) return keepLines(ctx, node, shown);
  const page = zoteroPage(safe);
  const mark =
    page !== null && !label.includes(page) ? ` <span class="md-page">p. ${page}</span>` : "";
  return keepLines(ctx, node, `<a href="${escapeAttr(safe)}" ${LINK_ATTRS}>${shown}${mark}</a>`);
}

function image(ctx: Ctx, node: SyntaxNode): string {
  const reference = asWritten(ctx, node);
  if (reference !== null) return reference;
  let altEnd = node.to;
  let url: SyntaxNode | null = null;
  let inDestination = false;
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (c.name !== "LinkMark") {
      if (c.name === "URL" && inDestination) url = c;
    } else if (ctx.src[c.from] === "]" && altEnd === node.to) altEnd = c.from;
    else if (ctx.src[c.from] === "(") inDestination = true;
  }
  const alt = raw(ctx, node.from + 2, Math.max(node.from + 2, altEnd));
  const safe = safeUrl(destination(ctx, url), true);
  let html: string;
  if (safe === null) html = escapeHtml(alt);
  else if (ctx.options.externalImages === "ask" && isExternalAddress(safe))
    html =
      `<button type="button" class="deferred-image" data-image-src="${escapeAttr(safe)}"` +
      ` data-image-alt="${escapeAttr(alt)}">${escapeHtml(alt.replace(/\n/g, " "))}</button>`;
  else html = `<img src="${escapeAttr(safe)}" alt="${escapeAttr(alt)}" />`;
  return keepLines(ctx, node, html);
}

function autolink(ctx: Ctx, from: number, to: number): string {
  const value = raw(ctx, from, to);
  const safe = safeUrl(value, false);
  if (safe === null || ctx.inLink) return escapeHtml(value);
  return `<a href="${escapeAttr(safe)}" ${LINK_ATTRS}>${escapeHtml(value)}</a>`;
}

function checkbox(ctx: Ctx, node: SyntaxNode): string {
  const checked = /x/i.test(ctx.src.slice(node.from, node.to));
  const labels = ctx.options.checkboxLabels ?? DEFAULT_CHECKBOX_LABELS;
  const label = checked ? labels.uncheck : labels.check;
  return (
    `<input class="md-task-checkbox" type="checkbox" data-task-line="${lineOf(ctx, node.from)}"` +
    ` aria-label="${escapeAttr(label)}"${checked ? " checked" : ""} />`
  );
}

function table(ctx: Ctx, node: SyntaxNode): string {
  let head = "";
  let body = "";
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (c.name === "TableHeader") head = `<thead><tr>${tableCells(ctx, c, "th")}</tr></thead>`;
    else if (c.name === "TableRow") body += `<tr>${tableCells(ctx, c, "td")}</tr>`;
  }
  return `<div class="md-table-wrap"><table>${head}<tbody>${body}</tbody></table></div>\n`;
}

// One cell per span between pipes: the parser gives an empty cell no node of its own.
function tableCells(ctx: Ctx, row: SyntaxNode, tag: "th" | "td"): string {
  const pipes: SyntaxNode[] = [];
  const cells: SyntaxNode[] = [];
  for (let c = row.firstChild; c; c = c.nextSibling) {
    if (c.name === "TableDelimiter") pipes.push(c);
    else if (c.name === "TableCell") cells.push(c);
  }
  const spans: [number, number][] = [];
  let start = row.from;
  for (const pipe of pipes) {
    spans.push([start, pipe.from]);
    start = pipe.to;
  }
  spans.push([start, row.to]);
  // Outer pipes leave blank edges that are no cells.
  const blank = ([from, to]: [number, number]) => ctx.src.slice(from, to).trim() === "";
  if (pipes.length && blank(spans[spans.length - 1]!)) spans.pop();
  if (pipes.length && spans.length && blank(spans[0]!)) spans.shift();
  let out = "";
  for (const [from, to] of spans) {
    const cell = cells.find((c) => c.from >= from && c.to <= to);
    out += `<${tag} dir="auto">${cell ? children(ctx, cell).trim() : ""}</${tag}>`;
  }
  return out;
}

// -------------------------------------------------------------------------- cards mode

const TAG = /<[^>]*>/g;

// The HTML with every tag blanked out, so that searches see text only.
function maskTags(html: string): string {
  return html.includes("<") ? html.replace(TAG, (m) => "\u0001".repeat(m.length)) : html;
}

function cardParagraph(ctx: Ctx, node: SyntaxNode): string {
  const inner = children(ctx, node);
  const first = lineOf(ctx, node.from);
  const last = lineOf(ctx, node.to);
  const lines = inner.split("\n");
  if (lines.length !== last - first + 1) return `<p dir="auto">${inner}</p>\n`;
  let out = "";
  let pending: string[] = [];
  const flush = () => {
    if (pending.length) out += `<p dir="auto">${pending.join("\n")}</p>\n`;
    pending = [];
  };
  for (let k = 0; k < lines.length; k++) {
    const card = ctx.cards!.get(first + k);
    if (!card || card.end > last) {
      pending.push(lines[k]!);
      continue;
    }
    flush();
    out += cardHtml(ctx, card, lines.slice(k, k + card.end - card.line + 1));
    k += card.end - card.line;
  }
  flush();
  return out;
}

function qa(question: string, answer: string): string {
  return (
    `<p class="md-card" dir="auto"><span class="md-card-q">${question.trim()}</span>` +
    `<span class="md-card-a">${answer.trim()}</span></p>\n`
  );
}

function cardHtml(ctx: Ctx, card: Card, lines: string[]): string {
  if (card.kind === "inline") {
    const line = lines[0]!;
    const at = maskTags(line).indexOf(" :: ", 1);
    return at < 0 ? qa(line, "") : qa(line.slice(0, at), line.slice(at + 4));
  }
  if (card.kind === "cloze") {
    const line = lines[0]!;
    const masked = maskTags(line);
    let out = "";
    let pos = 0;
    for (const m of masked.matchAll(/\{\{([^{}\n]+)\}\}/g)) {
      const inner = line.slice(m.index + 2, m.index + m[0].length - 2);
      out += line.slice(pos, m.index) + `<mark class="md-cloze">${inner}</mark>`;
      pos = m.index + m[0].length;
    }
    return `<p class="md-card md-card-cloze" dir="auto">${out + line.slice(pos)}</p>\n`;
  }
  let split = 1;
  while (split < lines.length && ctx.lines[card.line + split]?.trim() !== "?") split++;
  return qa(lines.slice(0, split).join("\n"), lines.slice(split + 1).join("\n"));
}

// -------------------------------------------------------------------------- entry points

function wikiMarkup(target: string, label: string, options: MarkdownRenderOptions): string {
  const text = escapeHtml(label);
  if (!options.wikiHref)
    return `<a class="wiki-link" role="link" tabindex="0" data-wiki-target="${escapeAttr(target)}">${text}</a>`;
  const address = options.wikiHref(target);
  const safe = address === null ? null : safeUrl(address, false);
  if (safe === null) return `<span class="wiki-link-plain">${text}</span>`;
  return `<a class="wiki-link" href="${escapeAttr(safe)}" rel="noopener noreferrer">${text}</a>`;
}

/** The note's Markdown as an HTML fragment; never empty. */
export function renderMarkdownHtml(source: string, options: MarkdownRenderOptions = {}): string {
  const stripped = options.cards ? stripCardStates(source) : source;
  const links = parseWikiLinks(stripped);
  const tokenStarts: number[] = [];
  const tokenLength: number[] = [];
  const rawLinks: string[] = [];
  const linkMarkup: string[] = [];
  const linkLabels: string[] = [];
  let src = "";
  let pos = 0;
  links.forEach((link, i) => {
    const token = TOKEN_OPEN + i + TOKEN_CLOSE;
    src += stripped.slice(pos, link.from);
    tokenStarts.push(src.length);
    src += token;
    tokenLength.push(token.length);
    rawLinks.push(stripped.slice(link.from, link.to));
    linkMarkup.push(wikiMarkup(link.target, linkLabel(link), options));
    linkLabels.push(escapeHtml(linkLabel(link)));
    pos = link.to;
  });
  src += stripped.slice(pos);

  const lineStarts = [0];
  for (let i = src.indexOf("\n"); i >= 0; i = src.indexOf("\n", i + 1)) lineStarts.push(i + 1);
  const headingByLine = new Map<number, number>();
  for (const h of parseHeadings(stripped)) headingByLine.set(h.line, h.index);
  let cards: Map<number, Card> | null = null;
  if (options.cards) {
    cards = new Map();
    for (const card of parseCards(stripped)) cards.set(card.line, card);
  }
  const ctx: Ctx = {
    src,
    options,
    tokenStarts,
    tokenLength,
    rawLinks,
    linkMarkup,
    linkLabels,
    lineStarts,
    headingByLine,
    cards,
    lines: options.cards ? stripped.split("\n") : [],
    inLink: false,
  };
  const html = render(ctx, markdownParser.parse(src).topNode).trim();
  return html || EMPTY;
}

/** The published page's flat table of contents; "" below two headings. */
export function renderOutlineHtml(source: string): string {
  const headings = parseHeadings(source);
  if (headings.length < 2) return "";
  const top = Math.min(...headings.map((h) => h.level));
  let items = "";
  for (const h of headings) {
    const depth = Math.min(h.level - top, 3);
    items += `<li class="md-outline-${depth}"><a href="#${HEADING_ANCHOR}${h.index}">${escapeHtml(h.text)}</a></li>`;
  }
  return `<nav class="md-outline" aria-label="Contents"><ul>${items}</ul></nav>`;
}

/** A published note: its outline, then the note in an `article`. */
export function renderPublishedNoteHtml(
  source: string,
  wikiHref: (target: string) => string | null,
  cards = false,
): string {
  return (
    renderOutlineHtml(source) +
    "<article>" +
    renderMarkdownHtml(source, { wikiHref, cards }) +
    "</article>"
  );
}
