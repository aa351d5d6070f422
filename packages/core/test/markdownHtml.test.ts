import { describe, expect, it } from "vitest";
import {
  MAX_BLOCK_NESTING,
  MAX_INLINE_NESTING,
  parseCards,
  parseHeadings,
  renderMarkdownHtml,
  renderOutlineHtml,
  renderPublishedNoteHtml,
  safeUrl,
  zoteroPage,
} from "@mivo/core";

const A = 'target="_blank" rel="noopener noreferrer"';
const wiki = (target: string, label = target) =>
  `<a class="wiki-link" role="link" tabindex="0" data-wiki-target="${target}">${label}</a>`;

describe("renderMarkdownHtml golden fixtures", () => {
  it.each([
    [
      "table with an empty cell and an escaped pipe",
      "| a | b |\n|---|:-:|\n| `x\\|y` | *z* |\n| | w |",
      '<div class="md-table-wrap"><table><thead><tr><th dir="auto">a</th><th dir="auto">b</th></tr></thead>' +
        '<tbody><tr><td dir="auto"><code>x|y</code></td><td dir="auto"><em>z</em></td></tr>' +
        '<tr><td dir="auto"></td><td dir="auto">w</td></tr></tbody></table></div>',
    ],
    [
      "tight list keeps paragraphs",
      "- a\n- b",
      '<ul><li dir="auto"><p dir="auto">a</p>\n</li>\n<li dir="auto"><p dir="auto">b</p>\n</li>\n</ul>',
    ],
    [
      "loose ordered list carries no start",
      "3. a\n\n4. b",
      '<ol><li dir="auto"><p dir="auto">a</p>\n</li>\n<li dir="auto"><p dir="auto">b</p>\n</li>\n</ol>',
    ],
    [
      "code in a quote",
      "> ```js\n> let a = 1 < 2;\n>   b\n> ```",
      '<blockquote dir="auto"><pre><code class="language-js">let a = 1 &lt; 2;\n  b</code></pre>\n</blockquote>',
    ],
    [
      "lone # takes no number",
      "#\n# x",
      '<h1 dir="auto"></h1>\n<h1 id="h-0" data-h="0" dir="auto">x</h1>',
    ],
    [
      "setext headings are unnumbered headings",
      "Title\n=====\n\nSub\n---\n\n## A ##",
      '<h1 dir="auto">Title</h1>\n<h2 dir="auto">Sub</h2>\n<h2 id="h-0" data-h="0" dir="auto">A</h2>',
    ],
    [
      "reference links stay text as written",
      "[a][r] and [b]\n\n[r]: http://x.org",
      `<p dir="auto">[a][r] and [b]</p>\n<p dir="auto">[r] <a href="http://x.org" ${A}>http://x.org</a></p>`,
    ],
    [
      "entities are copied as written",
      "&amp; &#60;b&#62; <i>",
      '<p dir="auto">&amp; &#60;b&#62; &lt;i&gt;</p>',
    ],
    [
      "checkbox after a wiki link",
      "[[Plan]] first\n- [x] do [[Plan|it]]",
      `<p dir="auto">${wiki("Plan")} first</p>\n<ul><li dir="auto"><input class="md-task-checkbox" type="checkbox" ` +
        `data-task-line="1" aria-label="Отметить невыполненной" checked /> do ${wiki("Plan", "it")}</li>\n</ul>`,
    ],
    ["breaks and rule", "a  \nb\\\nc\n\n***", '<p dir="auto">a<br/>\nb<br/>\nc</p>\n<hr/>'],
    [
      "inline marks",
      "~~a~~ *b* **c**",
      '<p dir="auto"><del>a</del> <em>b</em> <strong>c</strong></p>',
    ],
    [
      "wiki links: escaped, in code, and live",
      "\\[[no]] `[[code]]` ``[[also]]`` [[yes]]",
      `<p dir="auto">[[no]] <code>[[code]]</code> <code>[[also]]</code> ${wiki("yes")}</p>`,
    ],
    [
      "indented code keeps tabs and wiki links as written",
      "    [[x]]\t<b>\n\tq\t r",
      "<pre><code>[[x]]\t&lt;b&gt;\nq\t r</code></pre>",
    ],
    [
      "a wiki link inside a link shows its label",
      "[see [[x]]](http://a)",
      `<p dir="auto"><a href="http://a" ${A}>see x</a></p>`,
    ],
    [
      "a link title shows after the label",
      '[a](http://x "t")',
      `<p dir="auto"><a href="http://x" ${A}>a "t"</a></p>`,
    ],
    [
      "an indented fence loses its indentation",
      "  ```\n  a\n   b\n  ```",
      "<pre><code>a\n b</code></pre>",
    ],
    [
      "a fence class is the lower-cased first word",
      "```Python {x}\n\tx\n```",
      '<pre><code class="language-python">\tx</code></pre>',
    ],
    ["white space only", "  \n\n ", '<p class="md-empty"></p>'],
    [
      "raw HTML blocks are text, each in its own paragraph",
      "<div>a</div>\n\n<!-- c -->",
      '<p dir="auto">&lt;div&gt;a&lt;/div&gt;</p>\n<p dir="auto">&lt;!-- c --&gt;</p>',
    ],
  ])("%s", (_name, source, html) => {
    expect(renderMarkdownHtml(source)).toBe(html);
  });

  it("turns autolinks into links by the address rule", () => {
    expect(
      renderMarkdownHtml(
        "www.a.org, https://a.b/c?d=1. xmpp:a@b.c e@x.org <https://q.r> <javascript:x>",
      ),
    ).toBe(
      `<p dir="auto"><a href="www.a.org" ${A}>www.a.org</a>, <a href="https://a.b/c?d=1" ${A}>https://a.b/c?d=1</a>. ` +
        `xmpp:a@b.c <a href="e@x.org" ${A}>e@x.org</a> <a href="https://q.r" ${A}>https://q.r</a> javascript:x</p>`,
    );
  });

  it("leaves a literal token character in the note alone", () => {
    expect(renderMarkdownHtml("\ue0000\ue001 [[a]]")).toBe(
      `<p dir="auto">\ue0000\ue001 ${wiki("a")}</p>`,
    );
  });
});

describe("links and pictures", () => {
  it.each([
    ["JaVaScRiPt:alert(1)", null],
    ["foo:bar", null],
    ["a:b/c", null],
    ["1a:b", null],
    ["./a:b", "./a:b"],
    ["  https://x.org/  ", "https://x.org/"],
    ["MAILTO:a@b.c", "MAILTO:a@b.c"],
    ["tel:+1", "tel:+1"],
    ["zotero://select/x", "zotero://select/x"],
    ["data:image/png;base64,AA", null],
    ["http://a\tb", null],
    ["", null],
  ])("safeUrl link %j", (raw, expected) => {
    expect(safeUrl(raw, false)).toBe(expected);
  });

  it.each([
    ["data:image/PNG;base64,AA", "data:image/PNG;base64,AA"],
    ["data:image/svg+xml;base64,AA", null],
    ["data:text/html;base64,AA", null],
    ["mailto:a@b.c", null],
    ["pic.png", "pic.png"],
  ])("safeUrl picture %j", (raw, expected) => {
    expect(safeUrl(raw, true)).toBe(expected);
  });

  it("decodes escapes and references before judging an address", () => {
    expect(
      renderMarkdownHtml(
        "[k](java&#115;cript:alert(1)) [m](&#x6A;avascript&colon;x) [a](a&amp;b\\*)",
      ),
    ).toBe(`<p dir="auto">k m <a href="a&amp;b*" ${A}>a</a></p>`);
  });

  it("strips the brackets of a bracketed destination", () => {
    expect(renderMarkdownHtml("[x](<a b.html>)")).toBe(
      `<p dir="auto"><a href="a b.html" ${A}>x</a></p>`,
    );
  });

  it("defers pictures from other servers in ask mode only", () => {
    const ask = { externalImages: "ask" as const };
    expect(renderMarkdownHtml("![cat](https://x/c.png)", ask)).toBe(
      '<p dir="auto"><button type="button" class="deferred-image" data-image-src="https://x/c.png" data-image-alt="cat">cat</button></p>',
    );
    expect(renderMarkdownHtml("![](HTTP://x/c.png)", ask)).toContain('data-image-alt=""></button>');
    expect(renderMarkdownHtml("![cat](https://x/c.png)")).toBe(
      '<p dir="auto"><img src="https://x/c.png" alt="cat" /></p>',
    );
    expect(renderMarkdownHtml("![p](data:image/png;base64,AA) ![r](r.png)", ask)).toBe(
      '<p dir="auto"><img src="data:image/png;base64,AA" alt="p" /> <img src="r.png" alt="r" /></p>',
    );
    expect(renderMarkdownHtml("![s](data:image/svg+xml;base64,AA)", ask)).toBe(
      '<p dir="auto">s</p>',
    );
  });

  // As written in Markdown: a doubled backslash is one escaped backslash.
  it.each(["//evil.host/p.png", "/\\evil.host/p.png", "\\\\\\\\evil.host/p.png"])(
    "treats %s as another server's picture",
    (address) => {
      const html = renderMarkdownHtml(`![x](${address})`, { externalImages: "ask" });
      expect(html).toContain('class="deferred-image"');
      expect(html).not.toContain("<img");
    },
  );

  it("takes the alt text raw and escapes it", () => {
    expect(renderMarkdownHtml('![a *b* " [c]](p.png)')).toBe(
      '<p dir="auto"><img src="p.png" alt="a *b* &quot; [c]" /></p>',
    );
  });

  it("marks the page of a zotero link unless the label names it", () => {
    expect(zoteroPage("zotero://open-pdf/library/items/X?page=18&page=3")).toBe("18");
    expect(zoteroPage("ZOTERO://open-pdf/x?a=1&page=7")).toBe("7");
    expect(zoteroPage("zotero://select/x?page=7")).toBeNull();
    expect(
      renderMarkdownHtml("[pdf](zotero://open-pdf/x?page=18) [p 18](zotero://open-pdf/x?page=18)"),
    ).toBe(
      `<p dir="auto"><a href="zotero://open-pdf/x?page=18" ${A}>pdf <span class="md-page">p. 18</span></a> ` +
        `<a href="zotero://open-pdf/x?page=18" ${A}>p 18</a></p>`,
    );
  });

  it("links published wiki targets and leaves the others plain", () => {
    const wikiHref = (t: string) =>
      t === "Plan" ? "/p/plan" : t === "Bad" ? "javascript:x" : null;
    expect(renderMarkdownHtml("[[Plan|the plan]] [[Draft]] [[Bad]]", { wikiHref })).toBe(
      '<p dir="auto"><a class="wiki-link" href="/p/plan" rel="noopener noreferrer">the plan</a> ' +
        '<span class="wiki-link-plain">Draft</span> <span class="wiki-link-plain">Bad</span></p>',
    );
  });
});

describe("numbers shared with the note text", () => {
  it.each([
    "# A\n> # quoted\n\n```\n# not\n```\n  # indented\n#\n## B\n- # in list\n# C",
    "# A\n~~~\n```\n# not\n```\n~~~\n# B\n## C",
    "# A\n~~~\n```js\n~~~\n# B\ntext\n## C",
    "# A\n````\n```\n# not\n````\n# B",
  ])("numbers headings as parseHeadings does, whatever the parser sees: %j", (source) => {
    const html = renderMarkdownHtml(source);
    const numbered = [...html.matchAll(/<h\d id="h-(\d+)" data-h="\1" dir="auto">([^<]*)</g)].map(
      (m) => [Number(m[1]), m[2]],
    );
    expect(numbered).toEqual(parseHeadings(source).map((h) => [h.index, h.text]));
  });

  it("gives a checkbox its note line, tails and links before it notwithstanding", () => {
    const source = "q :: a // 260101 1 0\n[[x]] [[y]]\n\n- [ ] a [[z]]\n- [X] b";
    const lines = [
      ...renderMarkdownHtml(source, { cards: true }).matchAll(
        /data-task-line="(\d+)"[^>]*?( checked)? \/>/g,
      ),
    ];
    expect(lines.map((m) => [m[1], Boolean(m[2])])).toEqual([
      ["3", false],
      ["4", true],
    ]);
  });

  it("uses the caller's checkbox labels", () => {
    const html = renderMarkdownHtml("- [ ] a\n- [x] b", {
      checkboxLabels: { check: "Done", uncheck: "Not done" },
    });
    expect(html).toContain('aria-label="Done" />');
    expect(html).toContain('aria-label="Not done" checked />');
  });
});

describe("cards mode", () => {
  // Each case: the deck text and the cards the reading view must draw, which are parseCards's.
  it.each([
    ["inline and tail", "q :: a // 260101 1 0"],
    ["block", "Q\n?\nA1\nA2"],
    ["? as the last line", "Q\n?"],
    ["? opening a paragraph", "?\nQ\n?\nA"],
    ["a line ending in the separator", "q ::  \nx"],
    ["a line opening with the separator", " :: a"],
    ["block then inline", "Q\n?\nA\nq :: a\nplain"],
    ["cloze", "The {{sun}} is a {{star}}"],
    ["text around cards", "intro\nq :: a\n\nmore text\n\n# H\nQ\n?\nA"],
    ["cards in a fence are code", "```\nq :: a\n```"],
  ])("%s", (_name, source) => {
    const html = renderMarkdownHtml(source, { cards: true });
    const drawn = [...html.matchAll(/<p class="md-card[^"]*" dir="auto">(.*?)<\/p>/gs)];
    const cards = parseCards(source);
    expect(drawn).toHaveLength(cards.length);
    drawn.forEach((m, i) => {
      const card = cards[i]!;
      const plain = (s: string) => s.replace(/<[^>]*>/g, "");
      if (card.kind === "cloze") {
        expect(plain(m[1]!)).toBe(card.answer);
        expect(m[1]).toContain('<mark class="md-cloze">');
      } else {
        const [, q, a] =
          /<span class="md-card-q">(.*)<\/span><span class="md-card-a">(.*)<\/span>/s.exec(m[1]!)!;
        expect([plain(q!), plain(a!)]).toEqual([card.question, card.answer]);
      }
    });
    expect(html).not.toContain(" // 2601");
  });

  it("draws a card split inside a wiki link's label as parseCards splits it", () => {
    const html = renderMarkdownHtml("[[a :: b]] x", { cards: true });
    expect(parseCards("[[a :: b]] x")).toHaveLength(1);
    expect(html).toContain('data-wiki-target="a :: b">a</span><span class="md-card-a">b</a> x');
  });

  it("draws the same text as plain paragraphs outside a deck", () => {
    expect(renderMarkdownHtml("q :: a")).toBe('<p dir="auto">q :: a</p>');
  });

  it("splits and marks text only, never inside a tag", () => {
    expect(renderMarkdownHtml("[[x {{y}}]] a {{b}}", { cards: true })).toBe(
      `<p class="md-card md-card-cloze" dir="auto">${wiki("x {{y}}", 'x <mark class="md-cloze">y</mark>')}` +
        ' a <mark class="md-cloze">b</mark></p>',
    );
  });
});

describe("published pages", () => {
  it("has no outline for one heading", () => {
    expect(renderOutlineHtml("# One\ntext")).toBe("");
  });

  it("indents the outline by depth from the shallowest level", () => {
    expect(renderOutlineHtml("## A & B\n##### C\n# D\n")).toBe(
      '<nav class="md-outline" aria-label="Contents"><ul><li class="md-outline-1"><a href="#h-0">A &amp; B</a></li>' +
        '<li class="md-outline-3"><a href="#h-1">C</a></li><li class="md-outline-0"><a href="#h-2">D</a></li></ul></nav>',
    );
  });

  it("wraps the note after its outline and keeps the fixed checkbox text", () => {
    const html = renderPublishedNoteHtml("# A\n# B\n- [ ] x [[C]]", () => null);
    expect(html).toMatch(/^<nav class="md-outline"[^]*<\/nav><article><h1 id="h-0"/);
    expect(html).toContain('aria-label="Отметить выполненной"');
    expect(html).toContain('<span class="wiki-link-plain">C</span>');
    expect(html.endsWith("</article>")).toBe(true);
  });
});

describe("nesting past the limit", () => {
  // The deepest run of one tag's elements inside each other.
  const depthOf = (html: string, tag: string) => {
    let depth = 0;
    let most = 0;
    for (const m of html.matchAll(new RegExp(`<(/?)${tag}[ >]`, "g"))) {
      depth += m[1] ? -1 : 1;
      most = Math.max(most, depth);
    }
    return most;
  };
  const shown = (html: string) =>
    html
      .replace(/<[^>]*>/g, "")
      .replace(/&gt;/g, ">")
      .replace(/&lt;/g, "<")
      .replace(/&amp;/g, "&");
  const letters = (text: string) => text.replace(/[^abcx]/g, "");
  const renderings = (source: string) => [
    renderMarkdownHtml(source),
    renderPublishedNoteHtml(source, () => null),
    renderMarkdownHtml(source, { cards: true }),
  ];
  const N = 5000;
  const Q = MAX_BLOCK_NESTING;
  const L = MAX_BLOCK_NESTING / 2; // a list level is the list and its item
  const I = MAX_INLINE_NESTING;
  let indented = "";
  for (let d = 0; d < 200; d++) indented += `${"  ".repeat(d)}- ${d}\n`;

  it.each([
    ["quotes on one line", "> ".repeat(N) + "x", "blockquote", Q, "> ".repeat(N - Q) + "x"],
    ["bullets on one line", "- ".repeat(N) + "x", "ul", L, "- ".repeat(N - L) + "x"],
    ["an indented list", indented, "ul", L, `- ${L}\n- ${L + 1}`],
    ["emphasis", "*a ".repeat(100) + "x" + " c*".repeat(100), "em", I, "*a ".repeat(100 - I)],
    ["strikethrough", "~~a ".repeat(100) + "x" + " c~~".repeat(100), "del", I, "~~a ~~a x"],
  ])("%s: elements as deep as the limit, the rest as text", (_, source, tag, depth, rest) => {
    for (const html of renderings(source)) {
      expect(depthOf(html, tag)).toBe(depth);
      expect(shown(html).includes(rest), "the rest shows as text").toBe(true);
      expect(letters(shown(html))).toBe(letters(source));
    }
  });

  it.each([
    ["emphasis", "*a ".repeat(4 * N) + "b" + " c*".repeat(4 * N), "em"],
    ["strong emphasis", "**a ".repeat(4 * N) + "b" + " c**".repeat(4 * N), "strong"],
    ["strikethrough", "~~a ".repeat(4 * N) + "b" + " c~~".repeat(4 * N), "del"],
    ["links", "[".repeat(N) + "x" + "](https://u.org/)".repeat(N), "a"],
    ["emphasis in links", "[*".repeat(N) + "x" + "*](https://u.org/)".repeat(N), "a"],
  ])("thousands of nested %s keep every letter and the limit", (_, source, tag) => {
    for (const html of renderings(source)) {
      expect(depthOf(html, tag)).toBeLessThanOrEqual(I);
      expect(letters(shown(html))).toBe(letters(source));
    }
  });
});
