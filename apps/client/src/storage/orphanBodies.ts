import { noteDbNameIn } from "./databaseNames";
import { deleteDatabase, listDatabaseNames } from "./databases";

/** The note ids of the space's note-body databases among `names`. */
export function noteBodyIds(spaceId: string, names: readonly string[]): string[] {
  const prefix = noteDbNameIn(spaceId, "");
  return names.flatMap((name) =>
    name.startsWith(prefix) && name.length > prefix.length ? [name.slice(prefix.length)] : [],
  );
}

/**
 * Deletes the space's note-body databases that no note owns (an interrupted restore or purge leaves
 * them); answers their note ids. Only a page that has held the space alone since before its root
 * loaded may call it: a note another page made since is in that page's document, not this one's.
 */
export async function removeOrphanNoteBodies(
  spaceId: string,
  owns: (noteId: string) => boolean,
): Promise<string[]> {
  const names = await listDatabaseNames();
  // Who owns what is read after the listing: a note made meanwhile has no database in the list.
  const orphans = noteBodyIds(spaceId, names).filter((noteId) => !owns(noteId));
  await Promise.all(orphans.map((noteId) => deleteDatabase(noteDbNameIn(spaceId, noteId), true)));
  return orphans;
}
