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
import { initialiseFirstSpace, LEGACY_SPACE_ID, reloadPage } from "../storage/spaces";
import { installVaultPackage, parseVaultPackage } from "../storage/vaultPackage";
import {
  clearStagedPortableRestore,
  isPortableSnapshotText,
  parsePortableSnapshot,
  stagePortableRestore,
} from "../backup/portableSnapshots";
import { useBusyRunner } from "../ui/useBusyRunner";
import { selectWhole } from "./CrashMessage";
import { creationFailure, FirstRunCard, NewSpaceFields, newPasswordProblem } from "./firstRunParts";
import { ErrorLine, SECRET_FIELD } from "./unlockParts";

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
  const [name, setName] = useState("Space");
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const [typed, setTyped] = useState("");
  const [error, setError] = useState("");
  const [sealed, setSealed] = useState<Sealed | null>(null);
  const { busy, run } = useBusyRunner();
  const chooser = useRef<HTMLInputElement>(null);

  // Nothing is written at this step: the keys wait in memory until the code is typed back.
  const create = () => {
    const problem = newPasswordProblem(password, repeat);
    if (problem) return setError(problem);
    setError("");
    void run(async () => {
      try {
        const vault = await sealSpace(password);
        const space = await sealSpaceWithVault(vault.masterKey);
        setSealed({ vault, space });
      } catch (failure) {
        setError(creationFailure(failure));
      }
    });
  };

  const finish = () =>
    run(async () => {
      if (!sealed) return;
      setError("");
      if ((await unlockWithRecovery(sealed.vault.envelope, typed)) === null) {
        setError(tr("incorrect-recovery-phrase"));
        return;
      }
      try {
        await clearFirstSpaceLeftovers();
        writeLocalVault(sealed.vault.envelope);
        writeSpaceEnvelope(LEGACY_SPACE_ID, sealed.space.envelope);
        rememberVaultKey(sealed.vault.masterKey);
        rememberKey(LEGACY_SPACE_ID, sealed.space.masterKey);
        initialiseFirstSpace(name);
        // Done means done: the records must outlive a crash in the next seconds.
        await recordsKept();
      } catch (failure) {
        setError(creationFailure(failure));
        return;
      }
      onComplete();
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
        <textarea
          rows={3}
          {...SECRET_FIELD}
          placeholder={tr("repeat-the-recovery-code")}
          aria-label={tr("repeat-the-recovery-code")}
          value={typed}
          onChange={(event) => setTyped(event.target.value)}
        />
        <ErrorLine text={error} />
        <button
          type="button"
          className="primary"
          disabled={busy || !typed.trim()}
          onClick={() => void finish()}
        >
          {busy ? tr("creating") : tr("finish-local-setup")}
        </button>
      </FirstRunCard>
    );
  }

  return (
    <FirstRunCard>
      <h2>{tr("start-locally")}</h2>
      <p>{tr("your-data-stays-on-this-device-no-account-or-internet-is-required")}</p>
      <NewSpaceFields
        passwordLabel={tr("local-password")}
        name={name}
        password={password}
        repeat={repeat}
        error={error}
        busy={busy}
        onName={setName}
        onPassword={setPassword}
        onRepeat={setRepeat}
        onSubmit={create}
        submitLabel={tr("start-mivo")}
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
