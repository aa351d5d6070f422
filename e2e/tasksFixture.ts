// Builds the tasks harness once (script and styles) and serves it on the test server's origin
// through a route, so that IndexedDB sees a real origin across reloads.
import type { BrowserContext } from "@playwright/test";
import { buildPage } from "./buildPageScript";
import type { TasksHarness } from "./fixtures/tasks/tasksHarness";

export type { TasksHarness };

declare global {
  interface Window {
    tasksHarness: TasksHarness;
  }
}

let page: Promise<string> | null = null;

async function harnessPage(): Promise<string> {
  const { script, css } = await buildPage(
    new URL("./fixtures/tasks/tasksHarness.ts", import.meta.url),
    "MivoTasksHarness",
  );
  return `<!doctype html><html><head><meta charset="utf-8"><title>tasks</title><style>body{margin:0}${css}</style></head><body><script>${script}</script></body></html>`;
}

export const TASKS_HARNESS_PATH = "/__tasks-harness.html";

/** Serves the harness page at `TASKS_HARNESS_PATH` of whatever origin the context visits. */
export async function routeTasksHarness(context: BrowserContext): Promise<void> {
  page ??= harnessPage();
  const html = await page;
  await context.route(`**${TASKS_HARNESS_PATH}`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: html }),
  );
}
