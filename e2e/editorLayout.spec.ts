// What a key typed into a long note makes the browser lay out: the editor's own box, not the page.
import { expect, test } from "@playwright/test";
import { seedPlainSpace } from "./plainSpace";

/** Where the browser started a layout, as its timeline records it. */
interface LayoutRoot {
  nodeName: string;
  quads: number[][];
}

test("a key typed into a long note lays out the editor alone", async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 820 });
  await seedPlainSpace(page);
  await page.getByRole("button", { name: "New note" }).click();
  const editor = page.locator(".panel-editor .cm-content");
  await editor.click();
  const text =
    "# Layout\n" + Array.from({ length: 400 }, (_, i) => `line ${i} of a long note`).join("\n");
  await editor.evaluate((el, t) => {
    const data = new DataTransfer();
    data.setData("text/plain", t);
    el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
  }, text);
  // The title follows the text after a quiet spell; only then is the list still while typing.
  await expect(page.locator(".note-row.selected .note-row-title")).toHaveText("Layout");
  const line = page.locator(".panel-editor .cm-line", { hasText: /^line 390 of/ });
  await line.click();

  const cdp = await page.context().newCDPSession(page);
  const events: { name: string; ts: number; args: Record<string, unknown> }[] = [];
  cdp.on("Tracing.dataCollected", (e) => events.push(...(e.value as unknown as typeof events)));
  const ended = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
  await cdp.send("Tracing.start", {
    categories: "devtools.timeline,blink.user_timing",
    transferMode: "ReportEvents",
  });
  // The frame after the key's text went in, and the task after that frame, mark the end: what the
  // page does later (the title following the text after a quiet spell) stays out.
  await page.evaluate(() => {
    performance.mark("key-sent");
    addEventListener(
      "input",
      () => requestAnimationFrame(() => setTimeout(() => performance.mark("drawn"), 0)),
      { once: true, capture: true },
    );
  });
  await page.keyboard.type("x");
  await expect(line).toContainText("x");
  await page.waitForFunction(() => performance.getEntriesByName("drawn").length > 0);
  await cdp.send("Tracing.end");
  await ended;
  const at = (name: string) => events.find((e) => e.name === name)!.ts;
  const layouts = events.filter(
    (e) => e.name === "Layout" && e.ts > at("key-sent") && e.ts < at("drawn"),
  );
  // Every part laid out lies inside the editor's box: nothing around it was laid out again.
  const box = (await page.locator(".panel-editor .cm-editor").boundingBox())!;
  const roots = layouts.flatMap(
    (e) => (e.args.endData as { layoutRoots: LayoutRoot[] }).layoutRoots,
  );
  expect(roots.length).toBeGreaterThan(0);
  for (const root of roots) {
    const xs = root.quads.flatMap((q) => q.filter((_, i) => i % 2 === 0));
    const ys = root.quads.flatMap((q) => q.filter((_, i) => i % 2 === 1));
    const inside =
      Math.min(...xs) >= box.x - 1 &&
      Math.max(...xs) <= box.x + box.width + 1 &&
      Math.min(...ys) >= box.y - 1 &&
      Math.max(...ys) <= box.y + box.height + 1;
    expect({ root: root.nodeName, inside }).toEqual({ root: root.nodeName, inside: true });
  }
});
