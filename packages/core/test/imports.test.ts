import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

// The packages are the ground layer: one may use its own files, another package here and libraries,
// never the page or the tools built on it, and its modules never import each other round.

const PACKAGES = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const ROOT = resolve(PACKAGES, "..");

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}

/** The file a relative specifier names, as the bundler resolves it. */
function resolveRelative(from: string, specifier: string): string {
  const base = resolve(dirname(from), specifier);
  const found = [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts")].find(
    (p) => existsSync(p) && statSync(p).isFile(),
  );
  if (!found) throw new Error(`${relative(ROOT, from)}: cannot resolve "${specifier}"`);
  return found;
}

const packages = readdirSync(PACKAGES).filter((name) =>
  existsSync(join(PACKAGES, name, "package.json")),
);
const ownNames = new Set(
  packages.map(
    (name) =>
      (JSON.parse(readFileSync(join(PACKAGES, name, "package.json"), "utf8")) as { name: string })
        .name,
  ),
);

/** Every source file of every package with what it imports: files of its package, or names. */
const graph = new Map<string, { files: string[]; names: string[]; home: string }>();
for (const name of packages) {
  const home = join(PACKAGES, name);
  for (const file of sourceFiles(join(home, "src"))) {
    const imported = ts.preProcessFile(readFileSync(file, "utf8"), true, true).importedFiles;
    const files: string[] = [];
    const names: string[] = [];
    for (const { fileName } of imported) {
      if (fileName.startsWith(".")) files.push(resolveRelative(file, fileName));
      else names.push(fileName);
    }
    graph.set(file, { files, names, home });
  }
}

describe("package imports", () => {
  it("reads the sources of every package", () => {
    expect(packages).toEqual(expect.arrayContaining(["core", "protocol"]));
    expect(graph.has(join(PACKAGES, "core/src/workspace.ts"))).toBe(true);
  });

  it("never reach above the packages or into the page's own packages", () => {
    const outside: string[] = [];
    for (const [file, { files, names, home }] of graph) {
      for (const target of files) {
        if (relative(home, target).startsWith("..")) {
          outside.push(`${relative(ROOT, file)} -> ${relative(ROOT, target)}`);
        }
      }
      for (const name of names) {
        if (name.startsWith("@mivo/") && !ownNames.has(name.split("/").slice(0, 2).join("/"))) {
          outside.push(`${relative(ROOT, file)} -> ${name}`);
        }
      }
    }
    expect(outside).toEqual([]);
  });

  it("form no circle, type imports included", () => {
    const done = new Set<string>();
    const path: string[] = [];
    const circles: string[] = [];
    const visit = (file: string): void => {
      const at = path.indexOf(file);
      if (at >= 0) {
        circles.push([...path.slice(at), file].map((f) => relative(ROOT, f)).join(" -> "));
        return;
      }
      if (done.has(file)) return;
      path.push(file);
      for (const target of graph.get(file)?.files ?? []) visit(target);
      path.pop();
      done.add(file);
    };
    for (const file of graph.keys()) visit(file);
    expect(circles).toEqual([]);
  });
});
