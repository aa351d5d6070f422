// Builds the storage harness once and serves it on the test server's origin through a route, so
// that IndexedDB and WebCrypto see a real, secure origin across reloads.
import type { BrowserContext } from "@playwright/test";
import { buildPageScript } from "./buildPageScript";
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
  bundle ??= buildPageScript(
    new URL("./fixtures/storageHarness.ts", import.meta.url),
    "MivoStorageHarness",
  );
  return bundle;
}

export const HARNESS_PATH = "/__storage-harness.html";

/** Serves the harness page at `HARNESS_PATH` of whatever origin the context visits. */
export async function routeHarness(context: BrowserContext): Promise<void> {
  const script = await harnessScript();
  const html = `<!doctype html><html><head><meta charset="utf-8"><title>storage</title></head><body><script>${script}</script></body></html>`;
  await context.route(`**${HARNESS_PATH}`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: html }),
  );
}
