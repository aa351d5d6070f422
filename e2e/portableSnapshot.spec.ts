// A portable snapshot taken to a clean machine: the local first run installs its keys and stages the
// content, and the vault password brings the notes back. Built in the test with the product's own
// sealing, larger than local storage could ever hold.
import { expect, test } from "@playwright/test";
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

async function snapshotText(): Promise<string> {
  const vault = await sealSpace(PASSWORD);
  const space = await sealSpaceWithVault(vault.masterKey);
  const ws = new Workspace("default");
  const noteBodies: Record<string, string> = {};
  for (let i = 0; i < NOTES; i++) {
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
