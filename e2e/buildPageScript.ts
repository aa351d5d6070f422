// Builds a test-only page entry into one classic script, so that it never enters the product bundle.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { BrowserContext } from "@playwright/test";
import { build, type Rolldown } from "vite";

/** The entry module at `entry` (a file URL) bundled as one IIFE script and the styles it imports. */
export async function buildPage(
  entry: URL,
  name: string,
): Promise<{ script: string; css: string }> {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    define: {
      "process.env.NODE_ENV": JSON.stringify("production"),
      // The product's version, as its own build defines it.
      __APP_VERSION__: JSON.stringify(
        (
          JSON.parse(
            readFileSync(new URL("../desktop/config/app.json", import.meta.url), "utf8"),
          ) as { version: string }
        ).version,
      ),
    },
    build: {
      write: false,
      minify: false,
      cssCodeSplit: false,
      lib: { entry: fileURLToPath(entry), formats: ["iife"], name },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Rolldown.RolldownOutput[];
  const files = outputs.flatMap((o) => o.output);
  const chunk = files.find((o) => o.type === "chunk");
  if (!chunk || !("code" in chunk)) throw new Error(`${name} did not build`);
  const css = files
    .filter((o): o is Rolldown.OutputAsset => o.type === "asset" && o.fileName.endsWith(".css"))
    .map((o) => String(o.source))
    .join("\n");
  return { script: chunk.code.replace(/<\/script/gi, "<\\/script"), css };
}

/** The entry module at `entry` (a file URL) bundled as one IIFE script, safe inside `<script>`. */
export async function buildPageScript(entry: URL, name: string): Promise<string> {
  return (await buildPage(entry, name)).script;
}

/**
 * Serves a test-only page, built once from `entry`, at `path` of whatever origin the context
 * visits, so that IndexedDB sees a real origin across reloads.
 */
export function harnessRoute(
  entry: URL,
  name: string,
  path: string,
): (context: BrowserContext) => Promise<void> {
  let page: Promise<string> | null = null;
  const html = async () => {
    const { script, css } = await buildPage(entry, name);
    return `<!doctype html><html><head><meta charset="utf-8"><title>${name}</title><style>body{margin:0}${css}</style></head><body><script>${script}</script></body></html>`;
  };
  return async (context) => {
    page ??= html();
    const body = await page;
    await context.route(`**${path}`, (route) =>
      route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body }),
    );
  };
}
