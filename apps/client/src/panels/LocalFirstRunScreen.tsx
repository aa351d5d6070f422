import { useRef, useState } from "react";
import {
  sealSpace,
  sealSpaceWithVault,
  unlockWithRecovery,
  type SealedSpace,
  type VaultSealedSpace,
} from "@mivo/core";
import { tr } from "../i18n";
import { recordsKept } from "../storage/durableRecords";
import { clearFirstSpaceLeftovers } from "../storage/firstSpace";
import { rememberKey, writeSpaceEnvelope } from "../storage/keyStore";
import { rememberVaultKey, writeLocalVault } from "../storage/localVault";
import { LEGACY_SPACE_ID, reloadPage } from "../storage/spaces";
import { installVaultPackage, parseVaultPackage } from "../storage/vaultPackage";
import {
  clearStagedPortableRestore,
  isPortableSnapshotText,
  parsePortableSnapshot,
  stagePortableRestore,
} from "../backup/portableSnapshots";
import { selectWhole } from "./CrashMessage";
import { creationFailure, FirstRunCard, NewSpaceFields, useFirstRunForm } from "./firstRunParts";
import { PhraseForm } from "./secretForms";

interface Sealed {
  vault: SealedSpace;
  space: VaultSealedSpace;
}

/** Installs a chosen vault package or snapshot; false when it is invalid or the device has data. */
async function importVault(text: string): Promise<boolean> {
  if (isPortableSnapshotText(text)) {
    const snapshot = parsePortableSnapshot(text);
    const pack = snapshot ? parseVaultPackage(JSON.stringify(snapshot.vault)) : null;
    if (!pack) return false;
    // Staged first: keys installed without the content they came with would open an empty space.
    await stagePortableRestore(text);
    if (installVaultPackage(pack)) return true;
    await clearStagedPortableRestore();
    return false;
  }
  const pack = parseVaultPackage(text);
  return pack !== null && installVaultPackage(pack);
}

/** Creates the local vault and the first space, or seeds a clean device from a vault file. */
export function LocalFirstRunScreen({ onComplete }: { onComplete: () => void }) {
  const form = useFirstRunForm();
  const { setError, busy, run } = form;
  const [typed, setTyped] = useState("");
  const [sealed, setSealed] = useState<Sealed | null>(null);
  const chooser = useRef<HTMLInputElement>(null);

  // Nothing is written at this step: the keys wait in memory until the code is typed back.
  const create = () =>
    form.create(async () => {
      try {
        const vault = await sealSpace(form.password);
        const space = await sealSpaceWithVault(vault.masterKey);
        setSealed({ vault, space });
      } catch (failure) {
        setError(creationFailure(failure));
      }
    });

  const finish = () =>
    run(async () => {
      if (!sealed) return;
      setError("");
      if ((await unlockWithRecovery(sealed.vault.envelope, typed)) === null) {
        setError(tr("incorrect-recovery-phrase"));
        return;
      }
      await form.complete(async () => {
        await clearFirstSpaceLeftovers();
        // Left by an import cut short, a staged snapshot opens only with its own vault, not this
        // new one: every start would fail on it.
        await clearStagedPortableRestore();
        writeLocalVault(sealed.vault.envelope);
        writeSpaceEnvelope(LEGACY_SPACE_ID, sealed.space.envelope);
        rememberVaultKey(sealed.vault.masterKey);
        rememberKey(LEGACY_SPACE_ID, sealed.space.masterKey);
      }, onComplete);
    });

  const choose = async (file: File | undefined) => {
    if (!file) return;
    let text: string;
    try {
      text = await file.text();
    } catch {
      text = "";
    }
    if (!(await importVault(text).catch(() => false))) {
      setError(tr("vault-package-invalid"));
      return;
    }
    // The page is bound to the space it loaded with; the package's first space opens after a reload.
    await recordsKept().catch(() => {});
    reloadPage();
  };

  if (sealed) {
    return (
      <FirstRunCard>
        <h2>{tr("save-your-recovery-code")}</h2>
        <p>
          {tr(
            "the-recovery-code-opens-your-local-vault-if-you-forget-the-password-it-is-shown-once",
          )}
        </p>
        <div className="recovery-phrase selectable" onClick={selectWhole}>
          {sealed.vault.recoveryPhrase}
        </div>
        <PhraseForm
          label={tr("repeat-the-recovery-code")}
          value={typed}
          onChange={setTyped}
          error={form.error}
          busy={busy}
          ready={!!typed.trim()}
          submitLabel={tr("finish-local-setup")}
          busyLabel={tr("creating")}
          onSubmit={() => void finish()}
        />
      </FirstRunCard>
    );
  }

  return (
    <FirstRunCard>
      <h2>{tr("start-locally")}</h2>
      <p>{tr("your-data-stays-on-this-device-no-account-or-internet-is-required")}</p>
      <NewSpaceFields
        form={form}
        passwordLabel={tr("local-password")}
        submitLabel={tr("start-mivo")}
        onSubmit={create}
      />
      <button
        type="button"
        className="link"
        disabled={busy}
        onClick={() => chooser.current?.click()}
      >
        {tr("import-vault-package")}
      </button>
      <input
        ref={chooser}
        type="file"
        hidden
        accept=".mivovault,.mivox,application/json,.json"
        onChange={(event) => {
          const file = event.target.files?.[0];
          // Emptied at once, so the same file can be chosen again.
          event.target.value = "";
          void choose(file);
        }}
      />
    </FirstRunCard>
  );
}
