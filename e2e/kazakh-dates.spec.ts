import { fileURLToPath } from "node:url";
import { expect, test } from "@playwright/test";
import { build, type Rolldown } from "vite";
import { kazakhLabels } from "./fixtures/kazakh-dates";

// Engines differ in Kazakh locale data (Debian's Chromium has none), so these labels come from
// our own table; the browser must produce exactly what Node does.
test("Kazakh date labels are the same in Chromium as in Node", async ({ page }) => {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      write: false,
      minify: false,
      lib: {
        entry: fileURLToPath(new URL("./fixtures/kazakh-dates.ts", import.meta.url)),
        formats: ["iife"],
        name: "KazakhDates",
      },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Rolldown.RolldownOutput[];
  const chunk = outputs.flatMap((o) => o.output).find((o) => o.type === "chunk");
  expect(chunk).toBeDefined();
  await page.setContent("<!doctype html><html><body></body></html>");
  await page.addScriptTag({ content: chunk && "code" in chunk ? chunk.code : "" });
  for (const [language, january] of [
    ["kk-Cyrl", "Қаңтар"],
    ["kk-Latn", "Qangtar"],
  ] as const) {
    const inBrowser = await page.evaluate(
      (l) =>
        (
          window as unknown as { KazakhDates: { kazakhLabels(l: string): string[] } }
        ).KazakhDates.kazakhLabels(l),
      language,
    );
    expect(inBrowser[0]).toBe(january);
    expect(inBrowser).toEqual(kazakhLabels(language));
  }
});
