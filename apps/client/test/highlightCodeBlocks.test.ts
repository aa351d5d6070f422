import { describe, expect, it } from "vitest";
import { LanguageDescription } from "@codemirror/language";
import { renderMarkdownHtml } from "@mivo/core";
import { createCodeHighlighter, highlightCodeBlocks } from "../src/ui/highlightCodeBlocks";

const textOf = (html: string) =>
  html
    .replace(/<[^>]*>/g, "")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&amp;/g, "&");

describe("highlightCodeBlocks", () => {
  it("colours Python with the editor's token classes and keeps its text", async () => {
    const html = renderMarkdownHtml("```Python\ndef f(x):\n    return x < 1 and 'a&b'  # c\n```");
    const coloured = await highlightCodeBlocks(html);
    expect(coloured).toMatch(
      /^<pre><code class="language-python"><span class="tok-keyword">def<\/span>/,
    );
    expect(coloured).toContain('<span class="tok-variableName tok-definition">f</span>');
    expect(coloured).toContain('<span class="tok-comment"># c</span>');
    expect(coloured).toContain("&lt;");
    expect(textOf(coloured)).toBe(textOf(html));
  });

  it("finds a grammar by alias", async () => {
    const coloured = await highlightCodeBlocks(renderMarkdownHtml("```ECMAScript\nlet a\n```"));
    expect(coloured).toContain('<span class="tok-keyword">let</span>');
  });

  it("leaves unknown languages, plain blocks and text byte for byte", async () => {
    const html = renderMarkdownHtml("```nolang\n<x> & y\n```\n\n    indented\n\ntext `code`");
    expect(await highlightCodeBlocks(html)).toBe(html);
    const none = "<p>nothing</p>";
    expect(await highlightCodeBlocks(none)).toBe(none);
  });

  it("replaces blocks in document order around one it cannot colour", async () => {
    const html = renderMarkdownHtml(
      "```python\na = 1\n```\n\n```nolang\nz\n```\n\n```js\nlet b\n```",
    );
    const coloured = await highlightCodeBlocks(html);
    const blocks = [...coloured.matchAll(/<code class="language-(\w+)">(.*?)<\/code>/gs)];
    expect(blocks.map((m) => m[1])).toEqual(["python", "nolang", "js"]);
    expect(blocks[1]![2]).toBe("z");
    expect(blocks[2]![2]).toContain('<span class="tok-keyword">let</span>');
  });

  it("counts a failing grammar as none and never loads it again", async () => {
    let loads = 0;
    const broken = LanguageDescription.of({
      name: "Broken",
      alias: ["brk"],
      load: () => {
        loads++;
        return Promise.reject(new Error("chunk failed"));
      },
    });
    const highlight = createCodeHighlighter([broken]);
    const html = renderMarkdownHtml("```broken\nx\n```\n\n```BROKEN\ny\n```");
    expect(await highlight(html)).toBe(html);
    expect(await highlight(html)).toBe(html);
    expect(loads).toBe(1);
  });
});
