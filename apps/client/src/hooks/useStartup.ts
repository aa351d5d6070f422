import { useCallback, useEffect, useRef, useState } from "react";
import { SchemaTooNewError } from "@mivo/core";
import { readAccount, readCloudAccount, isCloudUnlocked } from "../cloud/accountReads";
import { tr } from "../i18n";
import {
  isPasswordSpaceEnvelope,
  isSpaceLocked,
  isVaultSpaceEnvelope,
  spaceEnvelope,
  spaceKey,
} from "../storage/keyStore";
import { unrestoredRecords } from "../storage/installationRecovery";
import { hasLocalVault, localVaultKey } from "../storage/localVault";
import { localStorageReadable } from "../storage/pageStorage";
import { SPACE_ID } from "../storage/persistence";
import { needsFirstSpaceSetup } from "../storage/spaces";
import { completeStagedVaultPackage } from "../storage/vaultPackage";
import { bootstrap } from "./startupLinks";

/** Where the page stands before the workspace can be shown. */
export type StartupState =
  | { status: "loading" }
  | { status: "ready" }
  | { status: "local-setup"; completed: () => void }
  | { status: "setup"; completed: () => void }
  | { status: "vault-locked"; unlocked: () => void }
  | { status: "cloud-locked"; unlocked: () => void }
  | { status: "cloud-signin"; unlocked: () => void }
  | { status: "cloud-keys-unavailable"; retry: () => void }
  | { status: "locked"; unlocked: () => void }
  | { status: "error"; message: string; kind?: "schema" };

/** The first gate that applies, or null when the space may load. */
export function startupGate(
  again: () => void,
  allowWindowSpaceKey: boolean,
): Exclude<StartupState, { status: "loading" | "ready" | "error" }> | null {
  // Unreadable, an installation's records would read as none, and its owner be offered a first run.
  if (!localStorageReadable()) throw new Error(tr("could-not-open-local-storage"));
  const lost = unrestoredRecords();
  if (lost) throw lost;
  // An installation interrupted mid-way is finished before anything reads the registry.
  completeStagedVaultPackage();
  if (needsFirstSpaceSetup()) {
    return readAccount()
      ? { status: "setup", completed: again }
      : { status: "local-setup", completed: again };
  }
  // The space this page's storage is bound to: the registry's active one follows other tabs.
  const spaceId = SPACE_ID;
  const keyInMemory = spaceKey(spaceId) !== null;
  const signedIn = readCloudAccount() !== null;
  if (signedIn && !isCloudUnlocked() && !(allowWindowSpaceKey && keyInMemory)) {
    return { status: "cloud-locked", unlocked: again };
  }
  const vault = hasLocalVault();
  if (!vault && !signedIn && isVaultSpaceEnvelope(spaceEnvelope(spaceId))) {
    return { status: "cloud-signin", unlocked: again };
  }
  // A key record that does not read opens by no screen: each would refuse every right password, or
  // show nothing at all.
  if (!signedIn && !keyInMemory && isSpaceLocked(spaceId) && spaceEnvelope(spaceId) === null) {
    throw new Error(tr("part-of-the-encrypted-data-is-damaged-or-written-with-another-key"));
  }
  // A space with its own password (connected by a key file) opens by it: the vault cannot open it.
  const ownPassword = isPasswordSpaceEnvelope(spaceEnvelope(spaceId));
  if (vault && localVaultKey() === null && !keyInMemory && !ownPassword) {
    return { status: "vault-locked", unlocked: again };
  }
  if (isSpaceLocked(spaceId) && !keyInMemory) {
    return signedIn
      ? { status: "cloud-keys-unavailable", retry: again }
      : { status: "locked", unlocked: again };
  }
  return null;
}

// By name as well as by class: the loader may raise it from another copy of the core module.
function isSchemaTooNew(error: unknown): error is SchemaTooNewError {
  if (error instanceof SchemaTooNewError) return true;
  if (!(error instanceof Error) || error.name !== "SchemaTooNewError") return false;
  const e = error as Partial<SchemaTooNewError>;
  return typeof e.stored === "number" && typeof e.supported === "number";
}

/** The error state for a failed load; a stored schema newer than this build is told apart. */
export function loadFailure(error: unknown): StartupState {
  if (isSchemaTooNew(error)) {
    return {
      status: "error",
      kind: "schema",
      message: tr("open-it-with-the-version-that-wrote-it-value", {
        stored: error.stored,
        supported: error.supported,
      }),
    };
  }
  return {
    status: "error",
    message: error instanceof Error ? error.message : tr("could-not-open-local-storage"),
  };
}

const LOADING: StartupState = { status: "loading" };

/**
 * Walks the start-up gates on mount, after every screen's callback and whenever an argument
 * changes. A note window passes 1 and true once the key hand-off has put the space key in memory.
 */
export function useStartup(outsideAttempt = 0, allowWindowSpaceKey = false): StartupState {
  const [state, setState] = useState<StartupState>({ status: "loading" });
  const [attempt, setAttempt] = useState(0);
  const walk = useRef(0);
  const again = useCallback(() => setAttempt((n) => n + 1), []);
  // The outside arguments the state was walked for. Until the walk for new ones has run, the
  // state is the last walk's: a note window given its key would show the lock screen it no
  // longer needs for a frame, and that screen's field would take the keys typed into the window.
  const asked = `${outsideAttempt}:${String(allowWindowSpaceKey)}`;
  const [walkedFor, setWalkedFor] = useState(asked);

  useEffect(() => {
    setWalkedFor(asked);
    const mine = ++walk.current;
    const current = () => walk.current === mine;
    // A new walk keeps the screen shown until a gate or the load decides.
    let gate: ReturnType<typeof startupGate>;
    try {
      gate = startupGate(again, allowWindowSpaceKey);
    } catch (error) {
      // A staged install that storage refuses to finish must not fall through to a first run,
      // which would write a new registry over it.
      setState(loadFailure(error));
      return;
    }
    if (gate) {
      setState(gate);
      return;
    }
    // Past a password the space loads behind the loading screen, which may draw last time's rows;
    // any other screen stays until the load decides.
    setState((shown) =>
      shown.status === "locked" || shown.status === "vault-locked" ? { status: "loading" } : shown,
    );
    bootstrap().then(
      () => current() && setState({ status: "ready" }),
      (error: unknown) => current() && setState(loadFailure(error)),
    );
    return () => {
      // Leaving, or a newer walk, means this walk's load may no longer decide anything.
      if (current()) walk.current++;
    };
  }, [attempt, outsideAttempt, allowWindowSpaceKey, again, asked]);

  return walkedFor === asked ? state : LOADING;
}
