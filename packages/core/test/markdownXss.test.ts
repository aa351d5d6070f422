// The renderer's HTML goes into the page unsanitised: whatever the note holds, a browser's parser
// must find only the elements and attributes the renderer builds, and only safe addresses.
import { describe, expect, it } from "vitest";
import { parseFragment } from "parse5";
import {
  isExternalAddress,
  renderMarkdownHtml,
  renderPublishedNoteHtml,
  safeUrl,
  type MarkdownRenderOptions,
} from "@mivo/core";

const ALLOWED: Record<string, readonly string[]> = {
  p: ["dir", "class"],
  h1: ["id", "data-h", "dir"],
  h2: ["id", "data-h", "dir"],
  h3: ["id", "data-h", "dir"],
  h4: ["id", "data-h", "dir"],
  h5: ["id", "data-h", "dir"],
  h6: ["id", "data-h", "dir"],
  blockquote: ["dir"],
  ul: [],
  ol: [],
  li: ["dir", "class"],
  pre: [],
  code: ["class"],
  hr: [],
  br: [],
  em: [],
  strong: [],
  del: [],
  a: ["href", "target", "rel", "class", "role", "tabindex", "data-wiki-target"],
  span: ["class"],
  img: ["src", "alt"],
  button: ["type", "class", "data-image-src", "data-image-alt"],
  input: ["class", "type", "data-task-line", "aria-label", "checked"],
  div: ["class"],
  table: [],
  thead: [],
  tbody: [],
  tr: [],
  th: ["dir"],
  td: ["dir"],
  mark: ["class"],
  nav: ["class", "aria-label"],
  article: [],
};

interface P5Node {
  nodeName: string;
  tagName?: string;
  attrs?: { name: string; value: string }[];
  childNodes?: P5Node[];
}

/** Every problem a browser would find in the HTML; empty when it is inert. */
function problems(html: string, options: MarkdownRenderOptions): string[] {
  const found: string[] = [];
  const walk = (node: P5Node) => {
    for (const child of node.childNodes ?? []) {
      if (child.nodeName === "#text") continue;
      if (!child.tagName) {
        found.push(`node ${child.nodeName}`);
        continue;
      }
      const tag = child.tagName;
      const allowed = ALLOWED[tag];
      if (!allowed) found.push(`element <${tag}>`);
      for (const { name, value } of child.attrs ?? []) {
        if (!allowed?.includes(name)) found.push(`attribute ${name} on <${tag}>`);
        if (name === "href" && safeUrl(value, false) === null) found.push(`href ${value}`);
        if ((name === "src" || name === "data-image-src") && safeUrl(value, true) === null)
          found.push(`${name} ${value}`);
        if (name === "src" && options.externalImages === "ask" && isExternalAddress(value))
          found.push(`picture loads without consent: ${value}`);
      }
      walk(child);
    }
  };
  walk(parseFragment(html) as unknown as P5Node);
  return found;
}

const MODES: [string, MarkdownRenderOptions][] = [
  ["application", {}],
  ["ask, deck", { externalImages: "ask", cards: true }],
  ["published", { wikiHref: (t) => (t.length % 2 ? `/p/${t}` : 'javascript:alert(1)//"><b>') }],
];

const CORPUS = [
  "<script>alert(1)</script>",
  "a <script>alert(1)</script> b",
  "<SCRIPT SRC=//x.js></SCRIPT>",
  "x <img src=x onerror=alert(1)> <svg onload=alert(1)>",
  "<!-- c --><iframe src=javascript:alert(1)></iframe><style>*{}</style>",
  '<a href="javascript:alert(1)">x</a>',
  "[a](JaVaScRiPt:alert(1)) [b](java&#115;cript:alert(1)) [c](&#106;avascript:alert(1))",
  "[a](javascript&#58;alert(1)) [b](javascript&colon;alert(1)) [c](java\\script:x)",
  "[a](<javascript:alert(1)>) <javascript:alert(1)> <JAVASCRIPT:x> [v](vbscript:x)",
  "[a](data:text/html,<script>alert(1)</script>) [b](data:text/html;base64,PHNjcmlwdD4=)",
  '[x](<https://a" onclick="alert(1)>) [y](<https://a\'onclick=alert(1)//>)',
  '![a" onerror="alert(1)](p.png) ![b\' onerror=alert(1) x](p.png)',
  '![x](p.png"onerror="alert(1)) ![y](<p.png" onerror="alert(1)>)',
  "![s](data:image/svg+xml;base64,PHN2Zz4=) ![t](data:image/svg+xml,<svg/onload=alert(1)>)",
  "![x](//evil.host/p.png) ![y](/\\evil.host/p.png) ![z](\\\\\\\\evil.host/p.png) ![w](HTTPS://e/p)",
  '[[a" onmouseover="alert(1)<b>]] [[x|<img src=x onerror=alert(1)>]] [["<]]',
  "![[[a]]](p.png) [x](http://a/[[b]]) `[[c]]` [[d]]",
  "{{<img src=x onerror=1>}} and q :: <script>alert(1)</script>\nQ <b>\n?\nA </p><script>",
  "[[x {{y}}]] {{ [[z]] }} [[p :: q]] :: r",
  "| <script> | b |\n|--|--|\n| <img src=x onerror=1> | [x](javascript:x) |",
  "```js\n</code></pre><script>alert(1)</script>\n```\n\n    </pre><script>",
  "&lt;script&gt; &#60;script&#62; &#x3C;img src=x onerror=alert(1)&#x3E;",
  "\u0000 \u0001 \ue0000\ue001 [[a]] \ue0001\ue001",
  '- [ ] <img src=x onerror=1>\n- [x] [[t"]]',
  '[a](http://x \'title" onclick="alert(1)\') [b](http://x "<script>")',
  "# <script>alert(1)</script>\n\nSet <b>\n===",
  '[a]: javascript:alert(1)\n[b]: http://x "<img src=x onerror=1>"',
  '<http://a"onclick=alert(1)> www.a"onclick=alert(1).com mailto:a"@b.c',
  '[z](zotero://open-pdf/x?page=1"><script>) ![q](zotero://open-pdf/x)',
];

describe("the renderer never emits script", () => {
  describe.each(MODES)("%s", (_mode, options) => {
    it.each(CORPUS)("%j", (source) => {
      expect(problems(renderMarkdownHtml(source, options), options)).toEqual([]);
    });
  });

  it("keeps a published page inert too", () => {
    const source = CORPUS.join("\n\n");
    const wikiHref = (t: string) => `/p/${t}`;
    expect(problems(renderPublishedNoteHtml(source, wikiHref, true), {})).toEqual([]);
  });

  it("has a checker that sees handlers, foreign elements and bad addresses", () => {
    const bad =
      '<p onclick="x"><a href="javascript:x">a</a><img src="//e/p.png"><script></script></p>';
    expect(problems(bad, { externalImages: "ask" })).toEqual([
      "attribute onclick on <p>",
      "href javascript:x",
      "picture loads without consent: //e/p.png",
      "element <script>",
    ]);
  });

  it("shows written script as text", () => {
    const html = renderMarkdownHtml("x <script>alert(1)</script>");
    expect(html).toBe('<p dir="auto">x &lt;script&gt;alert(1)&lt;/script&gt;</p>');
  });
});

// A small seeded generator: the same documents on every run, so a failure can be replayed.
function generator(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const PIECES = [
  "<",
  ">",
  '"',
  "'",
  "&",
  "#",
  ";",
  "[",
  "]",
  "(",
  ")",
  "!",
  "`",
  "~",
  "*",
  "_",
  "|",
  "-",
  ":",
  "/",
  "\\",
  "{",
  "}",
  "?",
  " ",
  "  ",
  "\n",
  "\n\n",
  "\t",
  "javascript:",
  "JaVaScRiPt:",
  "java&#115;cript:",
  "&#x3a;",
  "&colon;",
  "http://",
  "https://e.x/",
  "//",
  "data:image/svg+xml;base64,",
  "data:image/png;base64,",
  "<script>",
  "</script>",
  "onerror=",
  "<img src=x ",
  "[[",
  "]]",
  "|",
  " :: ",
  "{{",
  "}}",
  "- [ ] ",
  "- [x] ",
  "1. ",
  "# ",
  "> ",
  "```",
  "~~~",
  "    ",
  "www.",
  "a@b.c",
  "mailto:",
  "zotero://open-pdf/a?page=",
  "\ue000",
  "\ue001",
  "0",
  "1",
  "x",
  "é",
  "|---|",
  "===",
  "<!--",
  "-->",
  "&amp;",
  "//",
  " // 260101 1 0",
  "\r\n",
  "\r",
];

describe("seeded fuzz", () => {
  it.each([1, 2, 3, 4])("seed %i: 400 random notes stay inert", (seed) => {
    const random = generator(seed);
    for (let n = 0; n < 400; n++) {
      let source = "";
      const length = 1 + Math.floor(random() * 60);
      for (let i = 0; i < length; i++) source += PIECES[Math.floor(random() * PIECES.length)]!;
      const [, options] = MODES[n % MODES.length]!;
      const html = renderMarkdownHtml(source, options);
      const found = problems(html, options);
      if (found.length) expect({ source, html, found }).toEqual({ source, html, found: [] });
    }
  });
});
