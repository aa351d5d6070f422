// A vault installation that also holds a space with its own password: the page holds one of their
// keys, and the data section's backup asks for the other's password instead of refusing for good.
import * as Y from "yjs";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { fromBase64, sealSpaceWithVault, unlockWithPassword } from "@mivo/core";
import { handmadeEnvelope, PHRASE } from "../../../packages/core/test/fixtures/handmadeEnvelope";
import { createAutoBackup } from "../src/backup/autoBackup";
import { createBackups } from "../src/backup/backups";
import { DataActions } from "../src/panels/settings/DataActions";
import { isSpaceLocked, rememberKey, writeSpaceEnvelope } from "../src/storage/keyStore";
import { rememberVaultKey, writeLocalVault } from "../src/storage/localVault";
import { writePendingRestore } from "../src/storage/pendingRestore";
import { lookUpSpaceKey } from "../src/storage/spaceKeyLookup";
import { freshLocalStorage } from "./fixtures/memoryStorage";
import { freshIndexedDB } from "./idbKit";
import { renderWith } from "./servicesKit";
import { openSpace, writeBody } from "./spaceKit";

const VAULT_PASSWORD = "vault password long";
const OWN_PASSWORD = "own password long";

async function seedSpace(spaceId: string, text: string, key: CryptoKey): Promise<void> {
  const { workspace, store } = openSpace({ spaceId, key });
  await store.initRootPersistence();
  await writeBody(store, workspace.createNote({ title: text }).id, text);
  await store.rootPersistenceBarrier();
  await store.closeAllPersistence();
}

/** Each space's name and its note texts, read back from a backup file. */
function contents(text: string): [string, string[]][] {
  const file = JSON.parse(text) as {
    skipped: unknown[];
    spaces: { name: string; root: string; noteBodies: Record<string, string> }[];
  };
  expect(file.skipped).toEqual([]);
  return file.spaces.map((space) => {
    const root = new Y.Doc();
    Y.applyUpdate(root, fromBase64(space.root));
    const texts = [...root.getMap("notes").keys()].map((id) => {
      const body = new Y.Doc();
      Y.applyUpdate(body, fromBase64(space.noteBodies[id]!));
      return body.getText("md").toString();
    });
    return [space.name, texts];
  });
}

beforeEach(() => {
  freshIndexedDB();
  freshLocalStorage();
});
afterEach(cleanup);

// The keys in memory belong to the module, as on a page, and are never forgotten: each case has
// its own spaces, and the one that needs the vault closed comes first.
const CASES = [
  { open: "password", ids: ["01HV00000000000000000000P1", "01HV00000000000000000000V1"] },
  { open: "vault", ids: ["01HV00000000000000000000P2", "01HV00000000000000000000V2"] },
] as const;

describe("saving a backup of a vault installation with a password space", () => {
  it.each(CASES)(
    "from the $open space asks for the other's password and saves both spaces",
    async ({ open, ids: [passwordId, vaultId] }) => {
      const vault = await handmadeEnvelope(VAULT_PASSWORD, PHRASE);
      writeLocalVault(vault.envelope);
      const vaultKey = (await unlockWithPassword(vault.envelope, VAULT_PASSWORD))!;
      const sealed = await sealSpaceWithVault(vaultKey);
      writeSpaceEnvelope(vaultId, sealed.envelope);
      const own = await handmadeEnvelope(OWN_PASSWORD, PHRASE);
      writeSpaceEnvelope(passwordId, own.envelope);
      const ownKey = (await unlockWithPassword(own.envelope, OWN_PASSWORD))!;
      await seedSpace(vaultId, "vault note", sealed.masterKey);
      await seedSpace(passwordId, "own note", ownKey);

      // What the page's unlock put in memory: the vault and its space, or the password space.
      const openId = open === "vault" ? vaultId : passwordId;
      if (open === "vault") rememberVaultKey(vaultKey);
      rememberKey(openId, open === "vault" ? sealed.masterKey : ownKey);
      const page = openSpace({
        spaceId: openId,
        key: open === "vault" ? sealed.masterKey : ownKey,
      });
      await page.store.initRootPersistence();

      const saved: string[] = [];
      const added = "2026-01-01T00:00:00.000Z";
      const backups = createBackups({
        store: page.store,
        putText: page.index.putText,
        listSpaces: () => [
          { id: vaultId, name: "Home", added },
          { id: passwordId, name: "Travel", added },
        ],
        isSpaceLocked,
        lookUpSpaceKey,
        writePendingRestore,
        downloadBlob: async (blob) => void saved.push(await blob.text()),
      });
      const auto = createAutoBackup({
        completeInstallationBackup: backups.completeInstallationBackup,
        downloadInstallationBackup: backups.downloadInstallationBackup,
        hasAccount: () => false,
      });
      renderWith({ backup: { backups, auto }, spaces: { spaceId: openId } }, <DataActions />);

      fireEvent.click(screen.getByRole("button", { name: "Save backup" }));
      const other = open === "vault" ? "Travel" : "Home";
      const dialog = await screen.findByRole("dialog", { name: `Open “${other}” for the backup` });
      const field = screen.getByLabelText(open === "vault" ? "Password" : "Local password");
      fireEvent.change(field, { target: { value: "not the password" } });
      fireEvent.click(screen.getByRole("button", { name: "Open" }));
      expect(await screen.findByText("Incorrect password")).toBeTruthy();
      expect(saved).toEqual([]);

      fireEvent.change(field, {
        target: { value: open === "vault" ? OWN_PASSWORD : VAULT_PASSWORD },
      });
      fireEvent.click(screen.getByRole("button", { name: "Open" }));
      expect(await screen.findByText("Backup .mivo saved to downloads")).toBeTruthy();
      expect(dialog.isConnected).toBe(false);
      expect(saved).toHaveLength(1);
      expect(contents(saved[0]!)).toEqual([
        ["Home", ["vault note"]],
        ["Travel", ["own note"]],
      ]);
      // The automatic copies of this page read both spaces too.
      expect(contents(await backups.completeInstallationBackup())).toHaveLength(2);
      await page.store.closeAllPersistence();
    },
  );
});
