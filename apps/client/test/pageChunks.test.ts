// What the first screen loads: the entry and the page's module, bundled as the product is. The
// editor's library comes with the editor, not before the notes list.
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import { build, type Rolldown } from "vite";

const CLIENT = fileURLToPath(new URL("..", import.meta.url));

let chunks: Rolldown.OutputChunk[] = [];

beforeAll(async () => {
  const result = await build({
    root: CLIENT,
    configFile: `${CLIENT}/vite.config.ts`,
    logLevel: "silent",
    build: { write: false },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Rolldown.RolldownOutput[];
  chunks = outputs
    .flatMap((o) => o.output)
    .filter((o): o is Rolldown.OutputChunk => o.type === "chunk");
}, 180_000);

// The modules a chunk brings, and those of every chunk it imports statically, transitively.
function loadedWith(chunk: Rolldown.OutputChunk): string[] {
  const seen = new Set<string>();
  const walk = (c: Rolldown.OutputChunk) => {
    if (seen.has(c.fileName)) return;
    seen.add(c.fileName);
    for (const name of c.imports) walk(chunks.find((o) => o.fileName === name)!);
  };
  walk(chunk);
  return chunks.filter((c) => seen.has(c.fileName)).flatMap((c) => c.moduleIds);
}

function chunkOf(predicate: (c: Rolldown.OutputChunk) => boolean, what: string) {
  const found = chunks.find(predicate);
  if (!found) throw new Error(`no chunk for ${what}`);
  return found;
}

describe("the first screen's scripts", () => {
  it.each([
    ["the entry", (c: Rolldown.OutputChunk) => c.isEntry],
    [
      "the page's module",
      (c: Rolldown.OutputChunk) => !!c.facadeModuleId?.endsWith("/wiring/PageRoot.tsx"),
    ],
  ])("%s carries none of the editor's library", (what, predicate) => {
    const modules = loadedWith(chunkOf(predicate, what));
    expect(modules.length).toBeGreaterThan(0);
    expect(
      modules.filter((id) => /[\\/]node_modules[\\/](@codemirror|y-codemirror)/.test(id)),
    ).toEqual([]);
  });

  it("the editor's module brings the editor's library", () => {
    const editor = chunkOf((c) => !!c.facadeModuleId?.endsWith("/editor/Editor.tsx"), "the editor");
    expect(loadedWith(editor).some((id) => id.includes("/@codemirror/view/"))).toBe(true);
  });
});
