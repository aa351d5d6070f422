import {
  GFM,
  parser,
  type BlockContext,
  type Element,
  type Line,
  type MarkdownExtension,
} from "@lezer/markdown";

/** Quotes and lists nest at most this deep; a line that would go deeper stays text. */
export const MAX_BLOCK_NESTING = 64;
/** Emphasis, links and the like nest at most this deep; what lies deeper stays text. */
export const MAX_INLINE_NESTING = 32;

// Every container costs each later line of the note a check, and the tree a level: thousands of
// "> " on one line would make both grow with the square of the line, and overflow the stack.
const nestingLimit: MarkdownExtension = {
  parseBlock: [
    {
      name: "NestingLimit",
      before: "IndentedCode",
      parse(cx: BlockContext, line: Line): boolean {
        // The document itself is the first entry of the stack.
        if (cx.depth <= MAX_BLOCK_NESTING) return false;
        const from = cx.lineStart + line.pos;
        const to = cx.lineStart + line.text.length;
        const inline = cx.parser.parseInline(line.text.slice(line.pos), from);
        cx.addElement(cx.elt("Paragraph", from, to, inline));
        cx.nextLine();
        return true;
      },
    },
  ],
};

/**
 * The system's one Markdown dialect: CommonMark with GFM tables, task lists, strikethrough and
 * autolinks, nesting bounded. The editor and the renderer both configure their parser with it.
 */
export const MARKDOWN_DIALECT: MarkdownExtension = [GFM, nestingLimit];

// The parser's children are not part of its typed surface; only this file reaches for them.
type Nested = Element & { children: Element[] };

// Removes every element nested deeper than the limit, so its source shows as text in its parent.
// Iterative: the depth being bounded here is what would overflow a recursive walk.
function boundInline(elements: Element[]): Element[] {
  const stack: [Nested, number][] = elements.map((e) => [e as Nested, 1]);
  while (stack.length) {
    const [element, depth] = stack.pop()!;
    const kids = element.children;
    if (!kids.length) continue;
    if (depth >= MAX_INLINE_NESTING) {
      element.children = kids.filter((k) => (k as Nested).children.length === 0);
      continue;
    }
    for (const k of kids) stack.push([k as Nested, depth + 1]);
  }
  return elements;
}

// Characters that may begin an inline element or delimiter of the dialect.
const INLINE_MARKUP = /[*_~[\]\\`&<!]/g;
/** A stretch of inline text holding more markup characters than this is parsed in pieces. */
export const INLINE_MARKUP_PER_PIECE = 512;

// Just after the last `char` in (from, to), or null.
function cutBefore(text: string, from: number, to: number, char: string): number | null {
  for (let at = to - 1; at > from; at--) if (text[at] === char) return at + 1;
  return null;
}

// The parser matches each closing delimiter by walking back over everything before it in the
// paragraph, so a paragraph of thousands of them costs their square. Past the bound the text is
// parsed in pieces, cut after a line break where there is one, else after a space; emphasis or a
// link spanning a cut stays text, which only such a paragraph ever sees.
function pieces(text: string): [number, number][] {
  const marks = [...text.matchAll(INLINE_MARKUP)].map((m) => m.index);
  const most = INLINE_MARKUP_PER_PIECE;
  const out: [number, number][] = [];
  let start = 0;
  let k = 0; // the first mark at or after start
  while (marks.length - k > most) {
    const limit = marks[k + most]!;
    // A cut only in the piece's second half, so each piece holds at least half the bound.
    const half = marks[k + most / 2]!;
    const cut = cutBefore(text, half, limit, "\n") ?? cutBefore(text, half, limit, " ") ?? limit;
    out.push([start, cut]);
    start = cut;
    while (marks[k]! < start) k++;
  }
  out.push([start, text.length]);
  return out;
}

/** The Markdown parser configured with `MARKDOWN_DIALECT`, inline nesting and cost bounded too. */
export const markdownParser = parser.configure(MARKDOWN_DIALECT);
{
  const parseInline = markdownParser.parseInline.bind(markdownParser);
  markdownParser.parseInline = (text, offset) => {
    const parts = pieces(text);
    if (parts.length === 1) return boundInline(parseInline(text, offset));
    const elements: Element[] = [];
    for (const [from, to] of parts)
      for (const e of parseInline(text.slice(from, to), offset + from)) elements.push(e);
    return boundInline(elements);
  };
}
