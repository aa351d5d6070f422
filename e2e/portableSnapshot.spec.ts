// A portable snapshot taken to a clean machine: the local first run installs its keys and stages the
// content, and the vault password brings the notes back. Built in the test with the product's own
// sealing, larger than local storage could ever hold.
import { expect, test } from "@playwright/test";
import { localFirstRun, PASSWORD as LOCAL_PASSWORD } from "./fixtures/firstRun";
import { KillableBrowser } from "./fixtures/killableBrowser";
import * as Y from "yjs";
import {
  encryptPayload,
  sealSpace,
  sealSpaceWithVault,
  toBase64,
  Workspace,
} from "../packages/core/src/index.ts";

const PASSWORD = "snapshot vault password";
const NOTES = 200;
const LINE = "A line of a long note that makes the snapshot large enough. ".repeat(1700);

async function snapshotText(notes = NOTES): Promise<string> {
  const vault = await sealSpace(PASSWORD);
  const space = await sealSpaceWithVault(vault.masterKey);
  const ws = new Workspace("default");
  const noteBodies: Record<string, string> = {};
  for (let i = 0; i < notes; i++) {
    const note = ws.createNote({
      title: `Snapshot note ${i}`,
      body: `# Snapshot note ${i}\n${LINE}`,
    });
    noteBodies[note.id] = toBase64(Y.encodeStateAsUpdate(ws.noteBody(note.id)));
  }
  const backup = JSON.stringify({
    format: "mivo-backup",
    version: 2,
    exportedAt: new Date().toISOString(),
    spaces: [
      { id: "default", name: "Home", root: toBase64(Y.encodeStateAsUpdate(ws.doc)), noteBodies },
    ],
    skipped: [],
  });
  const sealed = await encryptPayload(vault.masterKey, new TextEncoder().encode(backup));
  return JSON.stringify({
    format: "mivo-portable-snapshot",
    v: 1,
    savedAt: new Date().toISOString(),
    vault: {
      format: "mivo-local-vault",
      v: 1,
      vault: vault.envelope,
      spaces: [
        {
          space: { id: "default", name: "Home", added: new Date().toISOString() },
          envelope: space.envelope,
        },
      ],
    },
    payload: toBase64(sealed),
  });
}

test("a 20 MB snapshot staged at the local first run restores after the vault password", async ({
  page,
}) => {
  test.setTimeout(180_000);
  const text = await snapshotText();
  expect(text.length).toBeGreaterThan(20_000_000);
  await page.goto("/");
  await page.getByRole("button", { name: "Start on this device only" }).click();
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Connect an existing vault" }).click();
  // Installing the keys reloads the page into the vault's unlock screen.
  const reloaded = page.waitForEvent("load");
  await (
    await chooser
  ).setFiles({
    name: "mivo-snapshot-20260101-120000.mivox",
    mimeType: "application/json",
    buffer: Buffer.from(text),
  });
  await reloaded;
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.getByTestId("app")).toBeVisible({ timeout: 120_000 });
  // The list draws the rows near its viewport; each row says how many the whole list holds.
  await expect(page.locator(".note-row").first()).toHaveAttribute("aria-setsize", String(NOTES), {
    timeout: 60_000,
  });
  // The newest note: the list draws only the rows near its top, and a restore keeps the order.
  await page.getByRole("searchbox").fill("Snapshot note 199");
  await page.locator(".note-row", { hasText: "Snapshot note 199" }).first().click();
  // The body opens while the restored space's other bodies are still being read: patient on a
  // loaded machine.
  await expect(page.locator(".panel-editor .cm-line").nth(1)).toContainText(
    "A line of a long note",
    { timeout: 60_000 },
  );
  // Applied once: the staged text is gone, so the next start is an ordinary one.
  await page.reload();
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.locator(".note-row").first()).toHaveAttribute("aria-setsize", String(NOTES), {
    timeout: 60_000,
  });
});

// The browser killed after the snapshot was staged but before its keys were kept leaves a first run
// and a staged snapshot no vault of this device opens; a new vault made then must not trip on it.
test("a snapshot import cut short by a kill leaves a first run that starts cleanly", async ({
  baseURL,
}) => {
  const browser = new KillableBrowser({ ...test.info().project.use.launchOptions, baseURL });
  try {
    let page = await browser.launch();
    await page.goto("/");
    await page.getByRole("button", { name: "Start on this device only" }).click();
    // Killed at the first record the import writes once the snapshot is staged.
    let killed = false;
    await page.exposeFunction("mivoKill", () => {
      killed = true;
      browser.kill();
      return new Promise(() => {});
    });
    await page.evaluate(() => {
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key: string, value: string) {
        if (key.startsWith("mivo:") && key !== "mivo:portableRestore") {
          (window as unknown as { mivoKill(): void }).mivoKill();
          for (const until = Date.now() + 60_000; Date.now() < until;);
        }
        setItem.call(this, key, value);
      };
    });
    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Connect an existing vault" }).click();
    const chosen = (await chooser)
      .setFiles({
        name: "home.mivox",
        mimeType: "application/json",
        buffer: Buffer.from(await snapshotText(1)),
      })
      .catch(() => {});
    await expect.poll(() => killed, { timeout: 60_000 }).toBe(true);
    await browser.closed();
    await chosen;

    page = await browser.launch();
    await localFirstRun(page);
    await page.reload();
    await page.getByLabel("Local password").fill(LOCAL_PASSWORD);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await expect(page.getByTestId("app")).toBeVisible();
  } finally {
    await browser.dispose();
  }
});
