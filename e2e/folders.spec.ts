import { expect, test } from "@playwright/test";
import { buildPageScript } from "./buildPageScript";
import type { FoldersHarness } from "./fixtures/foldersHarness";

declare global {
  interface Window {
    mivoFolders: FoldersHarness;
  }
}

const PATH = "/__folders-harness.html";
let bundle: Promise<string> | null = null;

test.beforeEach(async ({ context, page }) => {
  bundle ??= buildPageScript(
    new URL("./fixtures/foldersHarness.ts", import.meta.url),
    "MivoFoldersHarness",
  );
  const script = await bundle;
  const html = `<!doctype html><html><head><meta charset="utf-8"></head><body><script>${script}</script></body></html>`;
  await context.route(`**${PATH}`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: html }),
  );
  await page.goto(PATH);
  await page.evaluate(async () => {
    await window.mivoFolders.clear();
    await window.mivoFolders.usePrivateFolderAsPicker();
  });
});

test("a browser folder takes nested writes and gives back its Markdown files", async ({ page }) => {
  const files = await page.evaluate(async () => {
    const h = window.mivoFolders;
    await h.write("Notes/Deep/b.md", "deep");
    await h.write("a.MD", "upper");
    await h.write(".git/x.md", "hidden");
    await h.write("c.md.txt", "not markdown");
    await h.writeDirect("a.MD", "replaced");
    return h.readMarkdown();
  });
  expect(files).toEqual([
    { path: "a.MD", contents: "replaced" },
    { path: "Notes/Deep/b.md", contents: "deep" },
  ]);
});

test("a Markdown file in another encoding is refused by name", async ({ page }) => {
  const failure = await page.evaluate(async () => {
    const h = window.mivoFolders;
    await h.write("a.md", "fine");
    // "café" as Latin-1 bytes
    await h.writeBytes("latin1.md", [0x63, 0x61, 0x66, 0xe9]);
    return h.readMarkdown().then(
      () => "read",
      (error: Error) => error.message,
    );
  });
  expect(failure).toBe("Not a UTF-8 text file: latin1.md");
});

test("only other temporary backups leave a browser folder", async ({ page }) => {
  const left = await page.evaluate(async () => {
    const h = window.mivoFolders;
    for (const name of [
      "mivo-backup-temp-2026-01-01-00-00-00.mivo",
      "mivo-backup-temp-2026-01-02-00-00-00.mivo",
      "mivo-backup-temp-2026-01-03-00-00-00.mivo.partial",
      "mivo-backup-monthly-2026-01-01.mivo",
      "mivo-backup-monthly-2026-02-01.mivo.partial",
      "readme.txt",
    ]) {
      await h.writeDirect(name, name);
    }
    await h.removeTemporaries("mivo-backup-temp-2026-01-02-00-00-00.mivo");
    return h.list();
  });
  expect(left).toEqual([
    "mivo-backup-monthly-2026-01-01.mivo",
    "mivo-backup-monthly-2026-02-01.mivo.partial",
    "mivo-backup-temp-2026-01-02-00-00-00.mivo",
    "readme.txt",
  ]);
});

// A page killed mid-write, or a full disk, must not leave a short file under a backup's name:
// the folder keeps manual and monthly copies for good, and a restore takes the name at its word.
test("a browser folder never holds a file under its name before it is whole", async ({ page }) => {
  const name = "mivo-backup-manual-2026-01-01-00-00-00.mivo";
  const result = await page.evaluate(async (name) => {
    const h = window.mivoFolders;
    const failed = await h.writeWatched(name, "first copy", true);
    const written = await h.writeWatched(name, "first copy", false);
    const replaced = await h.writeWatched(name, "second copy", true);
    return { failed, written, replaced, text: await h.read(name) };
  }, name);
  // The browser's own swap files come and go beside it; the name itself is what matters.
  expect(result.failed.during).not.toContain(name);
  expect(result.failed).toMatchObject({ after: [], error: "The disk is full" });
  expect(result.written.during).not.toContain(name);
  expect(result.written).toMatchObject({ after: [name], error: null });
  // A failed replacement leaves the earlier copy as it was.
  expect(result.replaced.after).toEqual([name]);
  expect(result.text).toBe("first copy");
});
