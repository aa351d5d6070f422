// The page's one road to the host. The host injects two globals before the page loads: an internal
// object with `invoke`, `listen` and the window's label, and a public marker object.

/** JSON values the host answers with. */
export type HostValue = unknown;

export type HostEvent = { event: string; id: number; payload: unknown };

interface HostInternals {
  invoke(command: string, args?: Record<string, unknown>): Promise<HostValue>;
  listen?(event: string, handler: (event: HostEvent) => void): Promise<() => unknown>;
  leavingWrite?(work: Promise<unknown>): void;
  keysBeforePage?(): unknown;
  metadata?: { currentWindow?: { label?: string } };
}

type HostWindow = { __MIVO_INTERNALS__?: HostInternals; __MIVO__?: unknown };

function hostWindow(): HostWindow | undefined {
  return typeof window === "undefined" ? undefined : (window as unknown as HostWindow);
}

function internals(): HostInternals | undefined {
  const w = hostWindow();
  const value = w?.__MIVO_INTERNALS__;
  return value && typeof value.invoke === "function" ? value : undefined;
}

/** True in a plain browser tab: neither of the shell's globals exists. */
export function runsInBrowser(): boolean {
  const w = hostWindow();
  return !w || (w.__MIVO_INTERNALS__ === undefined && w.__MIVO__ === undefined);
}

/** Calls a host command; rejects with the host's plain error text. */
export async function invoke<T = HostValue>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const host = internals();
  if (!host) throw new Error(`no host to run ${command}`);
  try {
    return (await host.invoke(command, args)) as T;
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
}

/** Subscribes to a host event; resolves to the removal. */
export async function listen(
  event: string,
  handler: (event: HostEvent) => void,
): Promise<() => void> {
  const host = internals();
  if (!host?.listen) return () => {};
  const remove = await host.listen(event, handler);
  return () => void remove();
}

/**
 * Tells the shell of a write begun that has yet to reach its transaction (behind a seal, an open,
 * other work): a window closed meanwhile waits for it as it waits for an open transaction, within
 * its limit. A browser tab waits for nothing, so there it changes nothing. Gives `work` back.
 */
export function closingWaitsFor<T>(work: Promise<T>): Promise<T> {
  internals()?.leavingWrite?.(work);
  return work;
}

/** A key press as the shell kept it: what the page's own listener would have read of it. */
export interface KeptKey {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  isComposing: boolean;
}

function isKeptKey(value: unknown): value is KeptKey {
  if (typeof value !== "object" || value === null) return false;
  const k = value as Record<string, unknown>;
  return (
    typeof k.key === "string" &&
    typeof k.ctrlKey === "boolean" &&
    typeof k.altKey === "boolean" &&
    typeof k.metaKey === "boolean" &&
    typeof k.isComposing === "boolean"
  );
}

/**
 * The keys pressed in this window before its scripts could listen (from the document's start),
 * in order, as the shell kept them; once: a second call gives none. A browser tab keeps none.
 */
export function keysBeforePage(): KeptKey[] {
  const host = internals();
  if (!host?.keysBeforePage) return [];
  const kept = host.keysBeforePage();
  if (!Array.isArray(kept))
    throw new Error(`the shell's early keys are not a list: ${String(kept)}`);
  return kept.filter(isKeptKey);
}

/** The label of this window in the shell ("main", "note-…"), or null in a browser tab. */
export function currentWindowLabel(): string | null {
  return internals()?.metadata?.currentWindow?.label ?? null;
}
