import { tr } from "../i18n";
import { idbFactory, isErrorObject } from "./idb";
import { openRecordsRequest } from "./recordsDb";

/** What the browser reports about the page's storage. */
export interface StorageInfo {
  /** The browser promised not to evict the data. */
  persisted: boolean;
  /** Bytes in use, when reported. */
  usage?: number;
  /** Bytes available in all, when reported. */
  quota?: number;
}

/**
 * Proves that IndexedDB answers: private windows, blocked site data and some web views make
 * opening fail or hang, and without this the page would wait on its loading screen for ever. It
 * opens the installation's records, which every start keeps: making and deleting a database of its
 * own held up the start's next reads in Chromium by a hundred milliseconds and more.
 */
export function probeIndexedDB(timeoutMs = 5000): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const factory = idbFactory();
    if (!factory) {
      reject(new Error(tr("local-storage-is-not-available-in-this-browser")));
      return;
    }
    let settled = false;
    const settle = (error: Error | null) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      if (error) reject(error);
      else resolve();
    };
    const timer = setTimeout(
      () => settle(new Error(tr("local-storage-is-not-responding-check-browser-privacy-settings"))),
      timeoutMs,
    );
    try {
      const request = openRecordsRequest(factory);
      request.onsuccess = () => {
        request.result.close();
        settle(null);
      };
      request.onerror = () => settle(new Error(tr("the-browser-refused-access-to-local-storage")));
      request.onblocked = () =>
        settle(new Error(tr("local-storage-is-locked-by-another-mivo-tab")));
    } catch (error) {
      settle(isErrorObject(error) ? error : new Error(tr("local-storage-is-unavailable")));
    }
  });
}

function storageManager(): StorageManager | null {
  const nav = (globalThis as { navigator?: { storage?: StorageManager } }).navigator;
  return nav?.storage ?? null;
}

/** Asks the browser not to evict the data; true when it promised. Never throws. */
export async function requestPersistentStorage(): Promise<boolean> {
  try {
    const storage = storageManager();
    if (!storage || typeof storage.persist !== "function") return false;
    if (typeof storage.persisted === "function" && (await storage.persisted())) return true;
    return await storage.persist();
  } catch {
    return false;
  }
}

/** Whether the data is persistent, and the usage estimate where the browser gives one. */
export async function getStorageInfo(): Promise<StorageInfo> {
  const storage = storageManager();
  const info: StorageInfo = { persisted: false };
  try {
    if (storage && typeof storage.persisted === "function")
      info.persisted = await storage.persisted();
  } catch {
    info.persisted = false;
  }
  try {
    if (storage && typeof storage.estimate === "function") {
      const estimate = await storage.estimate();
      if (typeof estimate.usage === "number") info.usage = estimate.usage;
      if (typeof estimate.quota === "number") info.quota = estimate.quota;
    }
  } catch {
    // No estimate: usage and quota stay unreported.
  }
  return info;
}

const UNITS = ["KB", "MB", "GB"] as const;

/** A byte count for people: "—" when absent, else B, KB, MB or GB (never larger). */
export function formatBytes(bytes?: number | null): string {
  if (bytes === undefined || bytes === null || !Number.isFinite(bytes)) return "—";
  if (bytes < 1024) return `${bytes} ${tr("bytes-short")}`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = value < 10 ? value.toFixed(1) : String(Math.round(value));
  return `${shown} ${UNITS[unit]}`;
}
