import {
  decryptPayload,
  encryptPayload,
  fromBase64,
  isSnapshotFilename,
  snapshotFilename,
  toBase64,
} from "@mivo/core";
import { tr } from "../i18n";
import type { PortableInfo } from "../host";
import { parseJson, readStored, removeStored, writeStored } from "../storage/pageStorage";
import {
  clearStagedSnapshot,
  readStagedSnapshot,
  writeStagedSnapshot,
} from "../storage/pendingRestore";
import { parseVaultPackage, type VaultPackage } from "../storage/vaultPackage";
import type { FolderTarget } from "./folders";
import type { InstallationBackup } from "./backups";

// Portable snapshots: after every pause in the work, and at least every ten minutes of it, an
// encrypted copy of the whole installation beside the executable, restorable on a clean machine
// with nothing but the vault password.

export const SNAPSHOT_FORMAT = "mivo-portable-snapshot";
/** Where the first-run screen staged a snapshot before the staging moved to IndexedDB. */
export const PORTABLE_RESTORE_KEY = "mivo:portableRestore";
/** The outcome of the last attempt that had something to write. */
export const LAST_SNAPSHOT_KEY = "mivo:portableSnapshot:last";
/** How many snapshots the folder keeps. */
export const SNAPSHOTS_KEPT = 3;
/** A pause this long settles the work. */
export const SNAPSHOT_PAUSE_MS = 120_000;
/** Continuous work is written at least this often. */
export const SNAPSHOT_CHECKPOINT_MS = 600_000;

/** A snapshot file, parsed. */
export interface PortableSnapshot {
  format: typeof SNAPSHOT_FORMAT;
  v: 1;
  savedAt: string;
  vault: VaultPackage;
  payload: string;
}

/** The last attempt's outcome. */
export interface SnapshotAttempt {
  at: string;
  ok: boolean;
  error?: string;
}

/** A cheap test before parsing: tells a snapshot from a backup or a vault package. */
export function isPortableSnapshotText(text: string): boolean {
  return typeof text === "string" && text.includes(`"${SNAPSHOT_FORMAT}"`);
}

/** The snapshot's five fields, or null unless every one is as a snapshot writes it. */
export function parsePortableSnapshot(text: string): PortableSnapshot | null {
  const value = parseJson(text) as Record<string, unknown> | undefined;
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const { format, v, savedAt, vault, payload } = value;
  if (format !== SNAPSHOT_FORMAT || v !== 1) return null;
  if (typeof savedAt !== "string" || typeof payload !== "string") return null;
  if (parseVaultPackage(JSON.stringify(vault ?? null)) === null) return null;
  return { format, v, savedAt, vault: vault as VaultPackage, payload };
}

/** The backup text sealed in the snapshot, or null when it does not open under the key. */
export async function openPortableSnapshot(
  snapshot: PortableSnapshot,
  key: CryptoKey,
): Promise<string | null> {
  let sealed: Uint8Array;
  try {
    sealed = fromBase64(snapshot.payload);
  } catch {
    return null;
  }
  const plain = await decryptPayload(key, sealed);
  return plain === null ? null : new TextDecoder().decode(plain);
}

/** The snapshot text of a backup, sealed under the vault key, with `savedAt` now. */
export async function sealPortableSnapshot(
  backup: string,
  key: CryptoKey,
  vault: VaultPackage,
  now: () => number = Date.now,
): Promise<string> {
  const payload = toBase64(await encryptPayload(key, new TextEncoder().encode(backup)));
  return JSON.stringify({
    format: SNAPSHOT_FORMAT,
    v: 1,
    savedAt: new Date(now()).toISOString(),
    vault,
    payload,
  });
}

/** The stored last attempt, or null (also for one that does not read). */
export function lastPortableSnapshot(): SnapshotAttempt | null {
  const value = parseJson(readStored(LAST_SNAPSHOT_KEY) ?? "") as Partial<SnapshotAttempt> | null;
  if (!value || typeof value.at !== "string" || typeof value.ok !== "boolean") return null;
  return typeof value.error === "string"
    ? { at: value.at, ok: value.ok, error: value.error }
    : { at: value.at, ok: value.ok };
}

function recordAttempt(attempt: SnapshotAttempt): void {
  try {
    writeStored(LAST_SNAPSHOT_KEY, JSON.stringify(attempt));
  } catch {
    // The outcome line is a courtesy; the next attempt records again.
  }
}

/** Keeps a snapshot for the start-up sequence, which opens it once the vault key is in memory. */
export function stagePortableRestore(text: string): Promise<void> {
  return writeStagedSnapshot(text);
}

/** The staged snapshot, parsed, or null; reading does not consume it. */
export async function peekStagedPortableRestore(): Promise<PortableSnapshot | null> {
  const text = (await readStagedSnapshot()) ?? readStored(PORTABLE_RESTORE_KEY);
  return text === null ? null : parsePortableSnapshot(text);
}

/** Removes the staged snapshot, wherever it was staged. */
export async function clearStagedPortableRestore(): Promise<void> {
  await clearStagedSnapshot();
  try {
    if (readStored(PORTABLE_RESTORE_KEY) !== null) removeStored(PORTABLE_RESTORE_KEY);
  } catch {
    // Nothing was stored there, or storage refuses: the text there is only read, never applied twice.
  }
}

/** What writing snapshots needs of the page. */
export interface SnapshotDeps {
  portableInfo(): Promise<PortableInfo | null>;
  /** Whether the installation keeps a local vault; with an account the server keeps the copy. */
  hasLocalVault(): boolean;
  localVaultKey(): CryptoKey | null;
  createVaultPackage(): string | null;
  createInstallationBackupRecord(): Promise<InstallationBackup>;
  writeIntoFolder(target: FolderTarget, fileName: string, contents: string): Promise<void>;
  pruneFolderFiles(
    target: FolderTarget,
    matches: (name: string) => boolean,
    keep: number,
  ): Promise<void>;
  /** Calls the listener on every edit of the open space, root or note body; gives its removal. */
  onSpaceUpdate(listener: () => void): () => void;
  now?: () => number;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (timer: unknown) => void;
  /** Calls the listener when the page is being left; gives its removal. */
  onPageLeave?(listener: () => void): () => void;
  /** Tells a closing window of a snapshot under way, which it then waits for within its limit. */
  closingWaitsFor(work: Promise<unknown>): void;
  seal?: typeof sealPortableSnapshot;
}

function whenPageLeaves(listener: () => void): () => void {
  if (typeof document === "undefined") return () => {};
  const onVisibility = () => {
    if (document.visibilityState === "hidden") listener();
  };
  document.addEventListener("visibilitychange", onVisibility);
  window.addEventListener("pagehide", listener);
  return () => {
    document.removeEventListener("visibilitychange", onVisibility);
    window.removeEventListener("pagehide", listener);
  };
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Snapshot writing and its schedule, bound to the page. */
export function createPortableSnapshots(deps: SnapshotDeps) {
  const now = deps.now ?? Date.now;
  const setTimer = deps.setTimer ?? ((run, ms) => setTimeout(run, ms));
  const clearTimer = deps.clearTimer ?? ((timer) => clearTimeout(timer as number));
  const seal = deps.seal ?? sealPortableSnapshot;

  /**
   * Writes one snapshot now; its file name, or null where snapshots do not apply (not the portable
   * build, or no local vault). A portable vault installation that cannot seal one fails with the
   * reason, so that the dead safety net shows in the data section.
   */
  async function writePortableSnapshot(): Promise<string | null> {
    const info = await deps.portableInfo();
    if (!info || !deps.hasLocalVault()) return null;
    const key = deps.localVaultKey();
    if (!key) throw new Error(tr("snapshot-skipped-the-local-vault-is-not-open"));
    const packageText = deps.createVaultPackage();
    const vault = packageText === null ? null : parseVaultPackage(packageText);
    if (!vault) throw new Error(tr("snapshot-skipped-a-space-is-not-sealed-by-the-local-vault"));
    const target: FolderTarget = {
      kind: "path",
      path: info.backups_dir,
      name: "Mivo Data/Backups",
    };
    const { text, skipped } = await deps.createInstallationBackupRecord();
    // A snapshot without a space would be refused at restore: it fails now, where it shows.
    if (skipped.length > 0) {
      throw new Error(
        tr("cloud-backup-could-not-read-spaces", {
          spaces: skipped.map((s) => s.name).join(", "),
        }),
      );
    }
    const name = snapshotFilename(new Date(now()));
    await deps.writeIntoFolder(target, name, await seal(text, key, vault, now));
    // The file just written always stays, even when a wrong clock gave older files later names.
    await deps.pruneFolderFiles(
      target,
      (other) => other !== name && isSnapshotFilename(other),
      SNAPSHOTS_KEPT - 1,
    );
    return name;
  }

  /** Starts the schedule for this page; gives the function that stops it. */
  function startPortableSnapshots(): () => void {
    let dirty = false;
    let timer: unknown = null;
    let running = false;
    let stopped = false;
    let lastWrite = now();

    const attempt = () => {
      if (stopped || !dirty || running) return;
      dirty = false;
      running = true;
      const written = writePortableSnapshot();
      // The one on leaving reads every note and seals them before its file is written.
      deps.closingWaitsFor(written);
      void written
        .then(
          (name) => {
            lastWrite = now();
            if (name !== null) recordAttempt({ at: new Date(lastWrite).toISOString(), ok: true });
          },
          (error: unknown) => {
            dirty = true;
            recordAttempt({
              at: new Date(now()).toISOString(),
              ok: false,
              error: messageOf(error),
            });
          },
        )
        .finally(() => {
          running = false;
        });
    };

    const onUpdate = () => {
      dirty = true;
      if (timer !== null) clearTimer(timer);
      timer = null;
      if (now() - lastWrite >= SNAPSHOT_CHECKPOINT_MS) {
        attempt();
        return;
      }
      timer = setTimer(() => {
        timer = null;
        attempt();
      }, SNAPSHOT_PAUSE_MS);
    };

    const removeUpdate = deps.onSpaceUpdate(onUpdate);
    const removeLeave = (deps.onPageLeave ?? whenPageLeaves)(attempt);
    return () => {
      stopped = true;
      if (timer !== null) clearTimer(timer);
      timer = null;
      removeUpdate();
      removeLeave();
    };
  }

  return { writePortableSnapshot, startPortableSnapshots };
}
