import { LEGACY_SPACE_ID } from "./spaces";

// The first space keeps the names it had before there was a registry: adding its id to its note
// names would open every existing note as empty.

/** The database of a space's root document. */
export function rootDbName(spaceId: string): string {
  return `mivo:${spaceId}`;
}

/** The database of one note body in a space. */
export function noteDbNameIn(spaceId: string, noteId: string): string {
  return spaceId === LEGACY_SPACE_ID ? `mivo:note:${noteId}` : `mivo:${spaceId}:note:${noteId}`;
}

/** The note id of a note-body database of any space; null for another database. */
export function noteIdOfDatabase(name: string): string | null {
  return /^mivo:(?:[^:]+:)?note:(.+)$/.exec(name)?.[1] ?? null;
}

/** The database of a space's note-text search index. */
export function searchDbName(spaceId: string): string {
  return spaceId === LEGACY_SPACE_ID ? "mivo:search" : `mivo:${spaceId}:search`;
}

/**
 * Whether a database belongs to the space. Other ids are ULIDs, so no ULID space matches
 * `mivo:note:` and the first space matches no ULID prefix.
 */
export function isSpaceDatabase(spaceId: string, legacy: boolean, name: string): boolean {
  if (legacy)
    return name === "mivo:default" || name === "mivo:search" || name.startsWith("mivo:note:");
  return name === `mivo:${spaceId}` || name.startsWith(`mivo:${spaceId}:`);
}
