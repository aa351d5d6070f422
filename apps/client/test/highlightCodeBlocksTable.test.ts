// The grammars' table is a chunk of its own: one that cannot be fetched must not fail the caller.
import { afterEach, expect, it, vi } from "vitest";
import { renderMarkdownHtml } from "@mivo/core";

afterEach(() => {
  vi.doUnmock("@codemirror/language-data");
  vi.resetModules();
});

it("leaves the text plain while the grammars' table cannot be fetched, and fetches it again next time", async () => {
  let fetches = 0;
  vi.doMock("@codemirror/language-data", async (original) => {
    if (++fetches === 1) throw new Error("Failed to fetch dynamically imported module");
    return original();
  });
  const { highlightCodeBlocks } = await import("../src/ui/highlightCodeBlocks");
  const html = renderMarkdownHtml("```python\ndef f(): pass\n```");
  expect(await highlightCodeBlocks(html)).toBe(html);
  expect(await highlightCodeBlocks(html)).toContain('<span class="tok-keyword">def</span>');
  expect(fetches).toBe(2);
});
