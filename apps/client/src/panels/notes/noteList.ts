import {
  matchesFilter,
  search,
  tasksAsSearchDocs,
  type NoteFilter,
  type NoteMeta,
  type Workspace,
} from "@mivo/core";
import { addEntityToCanvasAtClientPoint } from "../../drag/treeDrops";
import { listedNotes } from "../../storage/listedNotes";
import { TAG_ZONE_PREFIX } from "../../drag/dropZones";
import type { DropTarget } from "../../drag/dragGeometry";
import type { ClientPoint } from "../../drag/useTreeDrag";
import { snippetWithoutTitle, sortNotesAfter, type NoteSort, type SortedNotes } from "./noteSort";
import type { NotesServices } from "./notesServices";

/** A row of the list: the note and, while a query is typed, its search snippet. */
export interface NoteEntry {
  note: NoteMeta;
  snippet: string;
}

// The list as last sorted for each of the last few filters and orders: the next sort places only
// what changed, also on a return to an order or a filter shown before.
const lastSorted = new WeakMap<Workspace, Map<string, SortedNotes>>();
const SHAPES_KEPT = 4;

/** The rows the list shows for a filter, a query and an order. */
export function listEntries(
  ws: Workspace,
  services: Pick<NotesServices, "searchDocs">,
  filter: NoteFilter,
  query: string,
  sort: NoteSort,
): NoteEntry[] {
  if (!query.trim()) {
    const source = listedNotes(ws);
    const shape = JSON.stringify([filter, sort]);
    let kept = lastSorted.get(ws);
    if (!kept) lastSorted.set(ws, (kept = new Map()));
    const before = kept.get(shape) ?? null;
    const now =
      before?.source === source
        ? before
        : sortNotesAfter(before, source, (n) => matchesFilter(n, filter), sort);
    // The latest last, and the one longest unused let go.
    kept.delete(shape);
    kept.set(shape, now);
    if (kept.size > SHAPES_KEPT) kept.delete(kept.keys().next().value!);
    return now.sorted.map((note) => ({ note, snippet: "" }));
  }
  const out: NoteEntry[] = [];
  // The hit limit applies before the filter, so a filter can show fewer hits; only the hits are
  // read again, not every note.
  for (const hit of search(services.searchDocs(), query)) {
    const note = ws.getNote(hit.id);
    if (note && matchesFilter(note, filter)) {
      out.push({ note, snippet: snippetWithoutTitle(hit.snippet, note.title) });
    }
  }
  return out;
}

/** How many live tasks match the query, without a limit. */
export function matchingTaskCount(ws: Workspace, query: string): number {
  if (!query.trim()) return 0;
  return search(tasksAsSearchDocs(ws.listTasks()), query, Infinity).length;
}

/** The message of an empty list, the first that applies: any typed query, spaces too, found nothing. */
export function emptyListKey(filter: NoteFilter, query: string): string {
  if (query !== "") return "nothing-found";
  switch (filter.kind) {
    case "trash":
      return "trash-is-empty";
    case "archive":
      return "archive-is-empty";
    case "published":
      return "no-published-notes-yet";
    case "tag":
      return "no-notes-with-this-tag";
    default:
      return "nothing-here-yet-create-your-first-note";
  }
}

/** A pinned note dropped before or after another; `inside` does nothing. */
export function dropPinnedNote(ws: Workspace, id: string, target: DropTarget): boolean {
  if (target.position === "inside" || ws.getNote(id)?.pinned !== true) return false;
  const pinned = ws.pinnedNotes();
  const others = pinned.filter((n) => n.id !== id);
  const at = others.findIndex((n) => n.id === target.id);
  if (at < 0) return false;
  const beforeId = target.position === "before" ? target.id : (others[at + 1]?.id ?? null);
  return ws.transact(() => {
    // Equal keys (pins made on two devices at once) leave no room between them: spread them out.
    const keys = new Set(pinned.map((n) => n.pinOrder ?? 0));
    if (keys.size < pinned.length) {
      pinned.forEach((n, i) => ws.updateNote(n.id, { pinOrder: i }));
    }
    return ws.movePinnedNote(id, beforeId);
  });
}

/** What a note drop outside the list may need besides the workspace. */
export interface NoteDropContext {
  services: Pick<NotesServices, "insertWikiLinkAtPoint">;
  openId: string | null;
  clearSelection(): void;
}

/** A note dropped on a Library section or tag, a canvas, or the open note's text. */
export function dropNoteOnZone(
  ws: Workspace,
  id: string,
  zone: string,
  point: ClientPoint,
  ctx: NoteDropContext,
): boolean {
  const note = ws.getNote(id);
  if (!note) return false;
  if (zone === "all") {
    ws.transact(() => {
      ws.restoreNote(id);
      ws.unarchiveNote(id);
    });
    return true;
  }
  if (zone === "archive") {
    ws.transact(() => {
      ws.restoreNote(id);
      ws.archiveNote(id);
    });
    return true;
  }
  if (zone === "trash") {
    ws.transact(() => {
      ws.unarchiveNote(id);
      ws.trashNote(id);
    });
    if (ctx.openId === id) ctx.clearSelection();
    return true;
  }
  // Only live notes go onto a canvas, a tag or into the editor.
  if (note.archived === true || note.deletedAt !== undefined) return false;
  if (zone === "editor") {
    const title = note.title.trim();
    if (id === ctx.openId || !title) return false;
    return ctx.services.insertWikiLinkAtPoint(title, point);
  }
  if (ws.getCanvas(zone)) {
    return addEntityToCanvasAtClientPoint(zone, "note", id, point, ws) !== undefined;
  }
  if (zone.startsWith(TAG_ZONE_PREFIX)) {
    const path = zone.slice(TAG_ZONE_PREFIX.length);
    if (!path || note.tags.includes(path)) return false;
    ws.updateNote(id, { tags: [...note.tags, path] });
    return true;
  }
  return false;
}
