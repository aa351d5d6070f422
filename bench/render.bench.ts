// Rendering a 1 MB note and a note with 1,000 wiki links, beside the floor of parsing the same
// text with @lezer/markdown alone and beside markdown-it, a renderer a user might pick instead.
import MarkdownIt from "markdown-it";
import { extractTitle, markdownParser, renderMarkdownHtml } from "../packages/core/src/index.ts";

const gc = (globalThis as { gc?: () => void }).gc;

/**
 * Median wall and CPU milliseconds of each function. Samples alternate, so that a change of load on
 * a shared machine hits every function alike; CPU time is the steadier figure there.
 */
function compare(runs: number, fns: Record<string, () => unknown>): Record<string, number> {
  const wall: Record<string, number[]> = {};
  const cpu: Record<string, number[]> = {};
  for (const [name, fn] of Object.entries(fns)) {
    fn();
    wall[name] = [];
    cpu[name] = [];
  }
  for (let i = 0; i < runs; i++) {
    for (const [name, fn] of Object.entries(fns)) {
      // Each sample starts from a collected heap, so one case's garbage is not billed to the next.
      gc?.();
      const used = process.cpuUsage();
      const start = performance.now();
      fn();
      wall[name]!.push(performance.now() - start);
      const d = process.cpuUsage(used);
      cpu[name]!.push((d.user + d.system) / 1000);
    }
  }
  const median = (xs: number[]) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
  const medians: Record<string, number> = {};
  for (const name of Object.keys(fns)) {
    medians[name] = median(cpu[name]!);
    console.log(
      `  ${name.padEnd(34)} wall ${median(wall[name]!).toFixed(1).padStart(7)} ms` +
        `  cpu ${medians[name]!.toFixed(1).padStart(7)} ms`,
    );
  }
  return medians;
}

function bigNote(bytes: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block = [
      `## Section ${i}`,
      "",
      `Some *emphasis* and **strong** text with \`code ${i}\`, a [link](https://example.org/${i}) and`,
      `a second line with &amp; an entity, ~~struck~~ words and www.example.com/${i} as well.`,
      "",
      `- item one [[Note ${i % 50}]]`,
      "- [ ] a task to do",
      `- [x] a task done on line ${i}`,
      "",
      "> a quoted paragraph that",
      "> runs over two lines",
      "",
      "| a | b |",
      "|---|---|",
      `| ${i} | ![pic](https://example.org/${i}.png) |`,
      "",
      "```js",
      `const x${i} = ${i} < 2 && "s";`,
      "```",
      "",
    ].join("\n");
    parts.push(block);
    size += block.length;
  }
  return parts.join("\n");
}

function linkNote(links: number): string {
  const lines: string[] = ["# Index", ""];
  for (let i = 0; i < links; i++) lines.push(`- see [[Topic ${i}|topic ${i}]] and more words here`);
  return lines.join("\n");
}

// Each line one level deeper than the last, as far as the size allows.
function nestedList(bytes: number): string {
  let text = "";
  for (let depth = 0; text.length < bytes; depth++)
    text += `${"  ".repeat(depth)}- item ${depth}\n`;
  return text;
}

const md = new MarkdownIt({ linkify: true });
const cases: [string, string, number][] = [
  ["1 MB note", bigNote(1024 * 1024), 9],
  ["1,000 wiki links", linkNote(1000), 31],
];
for (const [name, text, runs] of cases) {
  console.log(`${name} (${(text.length / 1024).toFixed(0)} KiB)`);
  const m = compare(runs, {
    renderMarkdownHtml: () => renderMarkdownHtml(text),
    "  same, deck and ask mode": () =>
      renderMarkdownHtml(text, { cards: true, externalImages: "ask" }),
    "parse floor (@lezer/markdown)": () => markdownParser.parse(text),
    "peer (markdown-it render)": () => md.render(text),
  });
  const render = m.renderMarkdownHtml!;
  console.log(
    `  → cpu ${(render / m["parse floor (@lezer/markdown)"]!).toFixed(2)}× the parse floor (goal ≤ 2×), ` +
      `${(render / m["peer (markdown-it render)"]!).toFixed(2)}× markdown-it`,
  );
}

// Nesting: the time must grow with the text, not with its square. A quarter of the text must take
// about a quarter of the time.
{
  const cases: [string, (bytes: number) => string][] = [
    ["nested list", nestedList],
    ["nested quotes on one line", (bytes) => "> ".repeat(bytes / 2) + "x"],
    ["nested emphasis", (bytes) => "*a ".repeat(bytes / 6) + "b" + " c*".repeat(bytes / 6)],
  ];
  for (const [name, make] of cases) {
    const big = make(1024 * 1024);
    const small = make(256 * 1024);
    console.log(`${name} (1 MiB and 256 KiB)`);
    const m = compare(5, {
      "renderMarkdownHtml 1 MiB": () => renderMarkdownHtml(big),
      "renderMarkdownHtml 256 KiB": () => renderMarkdownHtml(small),
    });
    const ratio = m["renderMarkdownHtml 1 MiB"]! / m["renderMarkdownHtml 256 KiB"]!;
    console.log(`  → 4× the text takes ${ratio.toFixed(1)}× the time (goal ≤ 6×, linear is 4×)`);
  }
}

// A note's title from a first line of thousands of "[[" closed by one "]", as an import may meet it:
// linear as well.
{
  const big = "[[".repeat(512 * 1024) + "]x";
  const small = "[[".repeat(128 * 1024) + "]x";
  console.log("title of a first line of [[ (1 MiB and 256 KiB)");
  const m = compare(5, {
    "extractTitle 1 MiB": () => extractTitle(big),
    "extractTitle 256 KiB": () => extractTitle(small),
  });
  const ratio = m["extractTitle 1 MiB"]! / m["extractTitle 256 KiB"]!;
  console.log(`  → 4× the line takes ${ratio.toFixed(1)}× the time (goal ≤ 6×, linear is 4×)`);
}
