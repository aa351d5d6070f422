import {
  buildTagTree,
  canMoveTag,
  isActiveNote,
  movedTagPath,
  tagMatches,
  type NoteFilter,
  type NoteMeta,
  type TagNode,
  type Workspace,
} from "@mivo/core";
import { everyChangedNote, listedChanges } from "../../storage/listedNotes";

interface BuiltTree {
  /** The reading the tree was last found right for. */
  notes: readonly NoteMeta[];
  /** The tags of each active note that has any, in the reading's order. */
  tagLists: (readonly string[])[];
  reserved: string[];
  tree: TagNode[];
}

// Most changes of a space (a note's time of change, a title, a task, a new note) leave every tag
// where it was: the tree is then the one built last, not rebuilt over 10,000 notes after each.
const built = new WeakMap<Workspace, BuiltTree>();

function sameLists(a: readonly (readonly string[])[], b: readonly (readonly string[])[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i]!;
    const y = b[i]!;
    if (x.length !== y.length) return false;
    for (let j = 0; j < x.length; j++) if (x[j] !== y[j]) return false;
  }
  return true;
}

/** The tags a note gives the tree: none unless it is active. */
const treeTags = (note: NoteMeta | undefined): readonly string[] =>
  note && isActiveNote(note) ? note.tags : [];

/**
 * The Library's tree: tags of active notes, with the two reserved roots always there. The same
 * tree object as the last call for this space while those are the same; callers must not change it.
 */
export function libraryTagTree(ws: Workspace, notes: readonly NoteMeta[]): TagNode[] {
  const reserved = [ws.reservedTag("cards"), ws.reservedTag("templates")];
  const last = built.get(ws);
  const kept = last && sameLists([last.reserved], [reserved]) ? last : null;
  if (kept?.notes === notes) return kept.tree;
  const changes = kept && listedChanges(kept.notes, notes);
  const sameTags = (was?: NoteMeta, now?: NoteMeta) => sameLists([treeTags(was)], [treeTags(now)]);
  if (kept && changes && everyChangedNote(changes, sameTags)) {
    kept.notes = notes;
    return kept.tree;
  }
  const tagLists: (readonly string[])[] = [];
  for (const note of notes)
    if (isActiveNote(note) && note.tags.length > 0) tagLists.push(note.tags);
  if (kept && sameLists(kept.tagLists, tagLists)) {
    kept.notes = notes;
    return kept.tree;
  }
  const tree = buildTagTree(tagLists, reserved);
  built.set(ws, { notes, tagLists, reserved, tree });
  return tree;
}

/** How many notes each fixed row holds. */
export type FixedRowCounts = Record<"all" | "untagged" | "published" | "archive" | "trash", number>;

// The counts last made, changed by the notes that differ when the next reading follows from it.
let counted: { notes: readonly NoteMeta[]; counts: FixedRowCounts } | null = null;

function countInto(counts: FixedRowCounts, note: NoteMeta, by: number): void {
  if (isActiveNote(note)) {
    counts.all += by;
    if (note.tags.length === 0) counts.untagged += by;
    if (note.published !== undefined) counts.published += by;
  }
  if (note.archived === true && note.deletedAt === undefined) counts.archive += by;
  if (note.deletedAt !== undefined) counts.trash += by;
}

/** The counts of the fixed rows. */
export function fixedRowCounts(notes: readonly NoteMeta[]): FixedRowCounts {
  const changes = counted && listedChanges(counted.notes, notes);
  const counts = changes
    ? { ...counted!.counts }
    : { all: 0, untagged: 0, published: 0, archive: 0, trash: 0 };
  if (changes) {
    for (const note of changes.gone) countInto(counts, note, -1);
    for (const note of changes.added) countInto(counts, note, 1);
  } else {
    for (const note of notes) countInto(counts, note, 1);
  }
  counted = { notes, counts };
  return counts;
}

/** What the Library draws from the notes. */
export interface TagsView {
  tree: TagNode[];
  counts: FixedRowCounts;
}

/** Whether two readings draw the same Library: the tree is kept as one object while it holds. */
export function sameTagsView(was: TagsView, now: TagsView): boolean {
  if (was.tree !== now.tree) return false;
  const keys = Object.keys(now.counts) as (keyof FixedRowCounts)[];
  return keys.every((key) => was.counts[key] === now.counts[key]);
}

/** The path of the branch with the most segments among active notes' tags (the branch itself at least). */
export function deepestPathUnder(branch: string, activeTagPaths: Iterable<string>): string {
  let deepest = branch;
  let depth = branch.split("/").length;
  for (const path of activeTagPaths) {
    if (!tagMatches(path, branch)) continue;
    const d = path.split("/").length;
    if (d > depth) {
      deepest = path;
      depth = d;
    }
  }
  return deepest;
}

/** Where a dragged branch goes under `parent` (null: the top level), or null when refused. */
export function branchMoveTarget(
  ws: Workspace,
  branch: string,
  parent: string | null,
  activeTagPaths: Iterable<string>,
): string | null {
  if (ws.isReservedTag(branch)) return null;
  if (!canMoveTag(branch, parent, deepestPathUnder(branch, activeTagPaths))) return null;
  return movedTagPath(branch, parent);
}

/** The new path of a branch renamed in place to `typed`; null when nothing changes. */
export function renamedTagPath(path: string, typed: string): string | null {
  // Composed as the tag bar and imports write tags: a pasted name may hold a letter as a base and
  // a mark, which would stand beside the typed tag of the same letters as another branch.
  const name = typed.normalize("NFC").trim().replace(/\//g, " ").trim();
  if (!name) return null;
  const cut = path.lastIndexOf("/");
  const next = cut >= 0 ? `${path.slice(0, cut)}/${name}` : name;
  return next === path ? null : next;
}

/** The filter after a branch moved from `from` to `to`, when it was on that branch. */
export function followedFilter(filter: NoteFilter, from: string, to: string): NoteFilter | null {
  if (filter.kind !== "tag" || !tagMatches(filter.path, from)) return null;
  return { kind: "tag", path: to + filter.path.slice(from.length) };
}

/** The paths after a branch moved from `from` to `to`: those on the branch take its new path. */
export function followedPaths(paths: ReadonlySet<string>, from: string, to: string): Set<string> {
  const out = new Set<string>();
  for (const path of paths) out.add(tagMatches(path, from) ? to + path.slice(from.length) : path);
  return out;
}

/** Renames a branch on every note and tells where the filter goes; null when no note changed. */
export function changeBranchPath(
  ws: Workspace,
  from: string,
  to: string,
  filter: NoteFilter,
): { filter: NoteFilter | null } | null {
  if (from === to || ws.renameTagPath(from, to) === 0) return null;
  return { filter: followedFilter(filter, from, to) };
}
