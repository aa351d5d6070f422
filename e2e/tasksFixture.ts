// Builds the tasks harness once (script and styles) and serves it on the test server's origin
// through a route, so that IndexedDB sees a real origin across reloads.
import { fileURLToPath } from "node:url";
import type { BrowserContext } from "@playwright/test";
import { build, type Rolldown } from "vite";
import type { TasksHarness } from "./fixtures/tasks/tasksHarness";

export type { TasksHarness };

declare global {
  interface Window {
    tasksHarness: TasksHarness;
  }
}

let page: Promise<string> | null = null;

async function buildPage(): Promise<string> {
  const entry = new URL("./fixtures/tasks/tasksHarness.ts", import.meta.url);
  const result = await build({
    configFile: false,
    logLevel: "silent",
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      write: false,
      minify: false,
      cssCodeSplit: false,
      lib: { entry: fileURLToPath(entry), formats: ["iife"], name: "MivoTasksHarness" },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Rolldown.RolldownOutput[];
  const files = outputs.flatMap((o) => o.output);
  const chunk = files.find((o) => o.type === "chunk");
  if (!chunk || !("code" in chunk)) throw new Error("the tasks harness did not build");
  const css = files
    .filter((o) => o.type === "asset" && o.fileName.endsWith(".css"))
    .map((o) => String((o as Rolldown.OutputAsset).source))
    .join("\n");
  const script = chunk.code.replace(/<\/script/gi, "<\\/script");
  return `<!doctype html><html><head><meta charset="utf-8"><title>tasks</title><style>body{margin:0}${css}</style></head><body><script>${script}</script></body></html>`;
}

export const TASKS_HARNESS_PATH = "/__tasks-harness.html";

/** Serves the harness page at `TASKS_HARNESS_PATH` of whatever origin the context visits. */
export async function routeTasksHarness(context: BrowserContext): Promise<void> {
  page ??= buildPage();
  const html = await page;
  await context.route(`**${TASKS_HARNESS_PATH}`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: html }),
  );
}
