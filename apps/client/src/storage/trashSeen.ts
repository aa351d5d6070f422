import { NOTE_TRASH_MS, TASK_TRASH_MS, type Workspace } from "@mivo/core";
import { isRecord, parseJson } from "./pageStorage";

// A trash time is stamped by the clock of the device that trashed. A device whose clock runs weeks
// behind stamps what it trashes as long expired, and one running ahead finds everything expired:
// either would purge at its next start what was trashed a moment ago, and the purge then reaches
// every device. So an item also has to have been in the trash for the whole time as this device
// has watched it, by a clock of its own that a jump of the system clock cannot move far.

const seenKey = (spaceId: string) => `mivo:trashSeen:${spaceId}`;
const CLOCK_KEY = "mivo:trashClock";

/**
 * The most the watching clock moves between two readings. A page reads it at start, every few
 * hours and when shown, so a longer stretch is one nobody watched: the device was off, or its
 * clock jumped, which nothing here can tell apart.
 */
export const UNWATCHED_STRETCH_MS = 86_400_000;

/**
 * Reads this device's watching clock and moves it on to `now`: by the time since its last reading,
 * never back, at most `UNWATCHED_STRETCH_MS`. It starts at the system clock's time, so times first
 * seen before it existed still compare.
 */
export function watchedNow(
  storage: Pick<Storage, "getItem" | "setItem">,
  now: number = Date.now(),
): number {
  const stored = parseJson(storage.getItem(CLOCK_KEY) ?? "null");
  const last =
    isRecord(stored) && Number.isFinite(stored.wall) && Number.isFinite(stored.watched)
      ? { wall: stored.wall as number, watched: stored.watched as number }
      : null;
  const watched = last
    ? last.watched + Math.min(Math.max(now - last.wall, 0), UNWATCHED_STRETCH_MS)
    : now;
  try {
    storage.setItem(CLOCK_KEY, JSON.stringify({ wall: now, watched }));
  } catch {
    // Unrecorded, the clock stands still: a purge comes later, never sooner.
  }
  return watched;
}

/** Per item in the trash: its trash time, and when this device first found it there. */
type Seen = Record<string, [deletedAt: string, seenAt: number]>;

function readSeen(storage: Pick<Storage, "getItem">, key: string): Seen {
  const parsed = parseJson(storage.getItem(key) ?? "{}");
  if (!isRecord(parsed)) return {};
  const out: Seen = {};
  for (const [id, entry] of Object.entries(parsed)) {
    if (!Array.isArray(entry)) continue;
    const [deletedAt, seenAt] = entry as unknown[];
    if (typeof deletedAt === "string" && Number.isFinite(seenAt)) {
      out[id] = [deletedAt, seenAt as number];
    }
  }
  return out;
}

/**
 * Records when, by its watching clock, this device first found each note and task of the space in
 * the trash, forgetting what has left it, and answers the ids that it has not yet watched there
 * for their whole time in the trash: a purge keeps those, whatever their trash time says.
 */
export function trashNotYetDue(
  spaceId: string,
  workspace: Pick<Workspace, "notes" | "tasks">,
  storage: Pick<Storage, "getItem" | "setItem">,
  wallNow: number = Date.now(),
): Set<string> {
  const now = watchedNow(storage, wallNow);
  const key = seenKey(spaceId);
  const before = readSeen(storage, key);
  const seen: Seen = {};
  const notYetDue = new Set<string>();
  const visit = (entries: Iterable<[string, { get(key: string): unknown }]>, keepMs: number) => {
    for (const [id, map] of entries) {
      const deletedAt = map.get("deletedAt");
      if (typeof deletedAt !== "string") continue;
      const prior = Object.hasOwn(before, id) ? before[id] : undefined;
      // Trashed again, or first found: counted from now. So is a time ahead of the clock, which
      // was set back since.
      const seenAt = prior && prior[0] === deletedAt && prior[1] <= now ? prior[1] : now;
      seen[id] = [deletedAt, seenAt];
      if (now - seenAt <= keepMs) notYetDue.add(id);
    }
  };
  visit(workspace.notes.entries(), NOTE_TRASH_MS);
  visit(workspace.tasks.entries(), TASK_TRASH_MS);
  try {
    storage.setItem(key, JSON.stringify(seen));
  } catch {
    // Unrecorded, the next start counts from then again: later, never sooner.
  }
  return notYetDue;
}
