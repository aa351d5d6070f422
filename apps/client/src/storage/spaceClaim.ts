// Which pages have a space open, told by the browser's locks: every page of a space holds a shared
// lock on it for its whole life, and a page that starts while no other holds it takes it alone
// first. Alone since before its root loaded, a page knows every note of the space: no other page
// can have made one that its document lacks.

/** A page's hold on its space. */
export interface SpaceClaim {
  /** Whether this page has held the space alone since the claim. */
  readonly sole: boolean;
  /** Ends a sole hold; the page keeps a shared one for its life. Later calls do nothing. */
  share(): void;
}

type Locks = Pick<LockManager, "request">;

function pageLocks(): Locks | null {
  return (globalThis as { navigator?: { locks?: Locks } }).navigator?.locks ?? null;
}

const lockName = (spaceId: string) => `mivo:space:${spaceId}`;

/** Requests the shared hold for the page's life; resolves once it is granted (or refused). */
function holdShared(locks: Locks, name: string): Promise<void> {
  return new Promise((granted) => {
    locks
      .request(name, { mode: "shared" }, () => {
        granted();
        return new Promise<never>(() => {});
      })
      .catch(() => granted());
  });
}

const SHARED: SpaceClaim = { sole: false, share: () => {} };

/**
 * Claims the space for this page: alone when no other page holds it, else shared once no other
 * page holds it alone. Without locks the claim is shared, and nothing that needs a sole hold runs.
 */
export async function claimSpace(
  spaceId: string,
  locks: Locks | null = pageLocks(),
): Promise<SpaceClaim> {
  if (!locks) return SHARED;
  const name = lockName(spaceId);
  let release = () => {};
  const sole = await new Promise<boolean>((answer) => {
    locks
      .request(name, { mode: "exclusive", ifAvailable: true }, (lock) => {
        answer(lock !== null);
        if (lock === null) return undefined;
        return new Promise<void>((done) => (release = done));
      })
      .catch(() => answer(false));
  });
  if (!sole) {
    await holdShared(locks, name);
    return SHARED;
  }
  let shared = false;
  return {
    sole: true,
    share() {
      if (shared) return;
      shared = true;
      // Asked for before the sole hold ends, so that it is granted first and no other page can
      // take the space alone while this one still runs.
      void holdShared(locks, name);
      release();
    },
  };
}

/** Whether pages other than this one hold a space: `unknown` when the browser cannot tell. */
export type OtherHolders = "elsewhere" | "none" | "unknown";

/**
 * Whether a page other than this one has the space open: `openHere` when this page holds it
 * itself. Asked before a deletion, which another page's open databases would stop half-way, after
 * it had deleted the rest; with `none`, a connection that holds up a deletion belongs to a page
 * going away.
 */
export async function otherSpaceHolders(
  spaceId: string,
  openHere: boolean,
  locks: Pick<LockManager, "query"> | null = (pageLocks() as LockManager | null) ?? null,
): Promise<OtherHolders> {
  if (typeof locks?.query !== "function") return "unknown";
  let snapshot: LockManagerSnapshot;
  try {
    snapshot = await locks.query();
  } catch {
    return "unknown";
  }
  const name = lockName(spaceId);
  const pages = new Set<string | undefined>();
  let count = 0;
  for (const lock of [...(snapshot.held ?? []), ...(snapshot.pending ?? [])]) {
    if (lock.name !== name) continue;
    count++;
    pages.add(lock.clientId);
  }
  // One page holds the space by one lock at a time, but for a moment when its sole hold turns
  // shared: pages are told apart by their client ids where the browser gives them.
  const holders = pages.has(undefined) ? count : pages.size;
  return holders > (openHere ? 1 : 0) ? "elsewhere" : "none";
}

/** Whether a page other than this one has the space open; false when the browser cannot tell. */
export async function spaceOpenElsewhere(
  spaceId: string,
  openHere: boolean,
  locks: Pick<LockManager, "query"> | null = (pageLocks() as LockManager | null) ?? null,
): Promise<boolean> {
  return (await otherSpaceHolders(spaceId, openHere, locks)) === "elsewhere";
}
