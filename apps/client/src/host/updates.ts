// Updates, checked and installed only when the person asks: a check tells the update site the
// person's address, so nothing is ever checked on its own.
import { APP_VERSION } from "./appVersion";
import { invoke, runsInBrowser } from "./bridge";
import { detectDesktopShell } from "./environment";
import { portableInfo } from "./portable";

declare const __UPDATE_ENDPOINT__: string | undefined;

/** The release manifest address, "{{target}}" standing for the platform. */
export const UPDATE_ENDPOINT: string =
  typeof __UPDATE_ENDPOINT__ === "string" ? __UPDATE_ENDPOINT__ : "";

export type UpdateChannel = "installed" | "portable" | "android" | "web";

/** What a check found. */
export interface UpdateCheck {
  channel: UpdateChannel;
  current: string;
  latest: string | null;
  available: boolean;
  notes: string;
  portable?: { url: string; signature: string };
  apk?: string;
}

interface ReleaseManifest {
  version?: unknown;
  notes?: unknown;
  platforms?: Record<string, { url?: unknown; signature?: unknown } | undefined>;
}

/** The maker's page of all releases, beside the manifests. */
export function allReleasesUrl(endpoint = UPDATE_ENDPOINT): string {
  try {
    return new URL("/downloads/", endpoint).href;
  } catch {
    return "";
  }
}

function isAndroid(): boolean {
  return typeof navigator !== "undefined" && /android/i.test(navigator.userAgent);
}

/** How this installation updates. */
export async function updateChannel(): Promise<UpdateChannel> {
  if (runsInBrowser()) return "web";
  if (isAndroid()) return "android";
  return (await portableInfo()) ? "portable" : "installed";
}

/** True when `candidate` is a higher dotted version than `current`. */
export function isNewer(candidate: string, current: string): boolean {
  const a = candidate.split(".").map(Number);
  const b = current.split(".").map(Number);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    // A part that is not a number decides its pair: not newer.
    if (!Number.isFinite(x) || !Number.isFinite(y)) return false;
    if (x !== y) return x > y;
  }
  return false;
}

// A Windows file must never replace a Linux build, so each platform reads its own manifest and key.
function portableTarget(): { target: string; key: string } {
  return detectDesktopShell() === "windows"
    ? { target: "windows", key: "windows-x86_64-portable" }
    : { target: "linux", key: "linux-x86_64-portable" };
}

/** How long a check waits for the manifest, its body included, before it fails. */
export const MANIFEST_LIMIT_MS = 30_000;

async function fetchManifest(
  endpoint: string,
  target: string,
  limitMs: number,
): Promise<ReleaseManifest> {
  // A site that never answers, or stalls mid-answer, must not leave the check running for ever.
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), limitMs);
  let manifest: unknown;
  try {
    const response = await fetch(endpoint.replace("{{target}}", target), {
      cache: "no-store",
      signal: abort.signal,
    });
    if (!response.ok) throw new Error(`latest.json: ${response.status}`);
    manifest = await response.json();
  } catch (error) {
    if (!abort.signal.aborted) throw error;
    throw new Error(`latest.json: no answer within ${limitMs / 1000} s`);
  } finally {
    clearTimeout(timer);
  }
  if (
    !manifest ||
    typeof manifest !== "object" ||
    typeof (manifest as ReleaseManifest).version !== "string"
  ) {
    throw new Error("latest.json: not a release manifest");
  }
  return manifest as ReleaseManifest;
}

/** Asks the update site once for a newer release; a manifest read fails after `limitMs`. */
export async function checkForUpdate(
  endpoint = UPDATE_ENDPOINT,
  limitMs = MANIFEST_LIMIT_MS,
): Promise<UpdateCheck> {
  const channel = await updateChannel();
  const result: UpdateCheck = {
    channel,
    current: APP_VERSION,
    latest: null,
    available: false,
    notes: "",
  };
  if (channel === "web") return result;
  if (channel === "installed") {
    const found = await invoke<{ version?: unknown; notes?: unknown } | null>(
      "plugin:updater|check",
    );
    if (!found || typeof found.version !== "string") return result;
    return {
      ...result,
      latest: found.version,
      available: true,
      notes: typeof found.notes === "string" ? found.notes : "",
    };
  }
  const { target, key } = channel === "android" ? { target: "android", key: "" } : portableTarget();
  const manifest = await fetchManifest(endpoint, target, limitMs);
  const version = manifest.version as string;
  const out: UpdateCheck = {
    ...result,
    latest: version,
    available: isNewer(version, APP_VERSION),
    notes: typeof manifest.notes === "string" ? manifest.notes : "",
  };
  const entry = key ? manifest.platforms?.[key] : undefined;
  if (typeof entry?.url === "string" && typeof entry.signature === "string") {
    out.portable = { url: entry.url, signature: entry.signature };
  }
  const apk = manifest.platforms?.["android-arm64"]?.url;
  if (typeof apk === "string") out.apk = apk;
  return out;
}

async function openOutside(url: string): Promise<void> {
  if (runsInBrowser()) window.open(url, "_blank", "noopener,noreferrer");
  else await invoke("plugin:opener|open_url", { url });
}

/**
 * Installs what a check found and restarts, or hands the package to the system installer.
 * Resolves true when the program is restarting.
 */
export async function applyUpdate(found: UpdateCheck): Promise<boolean> {
  switch (found.channel) {
    case "installed": {
      const again = await invoke("plugin:updater|check");
      if (!again) return false;
      await invoke("plugin:updater|download_and_install");
      await invoke("plugin:process|restart");
      return true;
    }
    case "portable":
      if (!found.portable) throw new Error("no portable build in this release");
      await invoke("portable_update", {
        url: found.portable.url,
        signature: found.portable.signature,
      });
      await invoke("plugin:process|restart");
      return true;
    case "android":
      await openOutside(found.apk ?? allReleasesUrl());
      return false;
    case "web":
      return false;
  }
}
