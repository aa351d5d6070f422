import { noteDbNameIn, noteIdOfDatabase } from "./databaseNames";
import { deleteDatabase, listDatabaseNames } from "./databases";
import { foldedNoteIds, forgetNoteFolds } from "./foldRecords";

/** The note ids of the space's note-body databases among `names`. */
export function noteBodyIds(spaceId: string, names: readonly string[]): string[] {
  const prefix = noteDbNameIn(spaceId, "");
  return names.flatMap((name) =>
    name.startsWith(prefix) && name.length > prefix.length ? [name.slice(prefix.length)] : [],
  );
}

/**
 * Deletes the space's note-body databases that no note owns (an interrupted restore or purge leaves
 * them), and the folds of notes that no space has a body of (purged, here or elsewhere); answers
 * the note ids of the databases. Only a page that has held the space alone since before its root
 * loaded may call it: a note another page made since is in that page's document, not this one's.
 */
export async function removeOrphanNoteBodies(
  spaceId: string,
  owns: (noteId: string) => boolean,
): Promise<string[]> {
  // Read before the listing: a note with folds was opened here, so its database is in the listing.
  const folded = await foldedNoteIds();
  const names = await listDatabaseNames();
  // Who owns what is read after the listing: a note made meanwhile has no database in the list.
  const orphans = noteBodyIds(spaceId, names).filter((noteId) => !owns(noteId));
  await Promise.all(orphans.map((noteId) => deleteDatabase(noteDbNameIn(spaceId, noteId), true)));
  const gone = new Set(orphans.map((noteId) => noteDbNameIn(spaceId, noteId)));
  const bodies = new Set<string>();
  for (const name of names) {
    const noteId = gone.has(name) ? null : noteIdOfDatabase(name);
    if (noteId !== null) bodies.add(noteId);
  }
  forgetNoteFolds([...folded].filter((noteId) => !owns(noteId) && !bodies.has(noteId)));
  return orphans;
}

/** Listing every database takes WebKit seconds at ten thousand notes, so a space is swept once a day. */
export const ORPHAN_SWEEP_EVERY_MS = 86_400_000;

const sweptKey = (spaceId: string) => `mivo:orphansSwept:${spaceId}`;

/**
 * `removeOrphanNoteBodies` after a restore, else unless the space was swept less than a day ago:
 * what no note owns only takes room, and a day's wait loses nothing. Same rule as it: only a page
 * alone with the space.
 */
export async function removeOrphanNoteBodiesWhenDue(
  spaceId: string,
  owns: (noteId: string) => boolean,
  storage: Pick<Storage, "getItem" | "setItem">,
  restored: boolean,
  now = Date.now(),
): Promise<string[]> {
  const last = Number(storage.getItem(sweptKey(spaceId)));
  // A time ahead of the clock (the clock was set back) counts as never.
  const recent = last > 0 && last <= now && now - last < ORPHAN_SWEEP_EVERY_MS;
  if (recent && !restored) return [];
  const orphans = await removeOrphanNoteBodies(spaceId, owns);
  try {
    storage.setItem(sweptKey(spaceId), String(now));
  } catch {
    // Unrecorded, the next start sweeps again.
  }
  return orphans;
}
