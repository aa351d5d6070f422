// Builds the storage harness once and serves it on the test server's origin through a route, so
// that IndexedDB and WebCrypto see a real, secure origin across reloads.
import { fileURLToPath } from "node:url";
import type { BrowserContext } from "@playwright/test";
import { build, type Rolldown } from "vite";
import type { StorageHarness } from "./fixtures/storageHarness";

export type { StorageHarness };

declare global {
  interface Window {
    mivoStorage: StorageHarness;
  }
}

let bundle: Promise<string> | null = null;

/** The harness as one classic script. */
export function harnessScript(): Promise<string> {
  bundle ??= (async () => {
    const result = await build({
      configFile: false,
      logLevel: "silent",
      define: { "process.env.NODE_ENV": JSON.stringify("production") },
      build: {
        write: false,
        minify: false,
        lib: {
          entry: fileURLToPath(new URL("./fixtures/storageHarness.ts", import.meta.url)),
          formats: ["iife"],
          name: "MivoStorageHarness",
        },
      },
    });
    const outputs = (Array.isArray(result) ? result : [result]) as Rolldown.RolldownOutput[];
    const chunk = outputs.flatMap((o) => o.output).find((o) => o.type === "chunk");
    if (!chunk || !("code" in chunk)) throw new Error("the storage harness did not build");
    return chunk.code;
  })();
  return bundle;
}

export const HARNESS_PATH = "/__storage-harness.html";

/** Serves the harness page at `HARNESS_PATH` of whatever origin the context visits. */
export async function routeHarness(context: BrowserContext): Promise<void> {
  const script = await harnessScript();
  const html = `<!doctype html><html><head><meta charset="utf-8"><title>storage</title></head><body><script>${script.replace(/<\/script/gi, "<\\/script")}</script></body></html>`;
  await context.route(`**${HARNESS_PATH}`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: html }),
  );
}
