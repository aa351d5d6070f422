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

interface BuiltTree {
  tagLists: (readonly string[])[];
  reserved: string[];
  tree: TagNode[];
}

// Most changes of a space (a note's time of change, a title, a task) leave every tag where it
// was: the tree is then the one built last, not rebuilt over 10,000 notes after each of them.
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

/**
 * The Library's tree: tags of active notes, with the two reserved roots always there. The same
 * tree object as the last call for this space while those are the same; callers must not change it.
 */
export function libraryTagTree(ws: Workspace, notes: readonly NoteMeta[]): TagNode[] {
  const tagLists = notes.filter(isActiveNote).map((n) => n.tags);
  const reserved = [ws.reservedTag("cards"), ws.reservedTag("templates")];
  const last = built.get(ws);
  if (last && sameLists([last.reserved], [reserved]) && sameLists(last.tagLists, tagLists)) {
    return last.tree;
  }
  const tree = buildTagTree(tagLists, reserved);
  built.set(ws, { tagLists, reserved, tree });
  return tree;
}

/** The counts of the fixed rows. */
export function fixedRowCounts(notes: readonly NoteMeta[]) {
  const active = notes.filter(isActiveNote);
  return {
    all: active.length,
    untagged: active.filter((n) => n.tags.length === 0).length,
    published: active.filter((n) => n.published !== undefined).length,
    archive: notes.filter((n) => n.archived === true && n.deletedAt === undefined).length,
    trash: notes.filter((n) => n.deletedAt !== undefined).length,
  };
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
  const name = typed.trim().replace(/\//g, " ").trim();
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
