import {
  buildLinkIndex,
  isActiveNote,
  linkKeyCache,
  noteBacklinks,
  parseWikiLinks,
  titleText,
  type Backlink,
  type LinkIndex,
  type LinkSource,
  type NoteMeta,
  type WikiLink,
  type Workspace,
} from "@mivo/core";
import { createChangeSignal } from "../storage/changeSignal";
import {
  everyChangedNote,
  listedChanges,
  listedInOrder,
  listedNotes,
} from "../storage/listedNotes";
import type { SearchIndex } from "../storage/searchIndex";

/** What the links of the open space are derived from: its document and its indexed texts. */
export interface NoteLinksBinding {
  workspace: Workspace;
  texts: Pick<
    SearchIndex,
    | "indexedText"
    | "indexedFoldedText"
    | "indexedTextVersion"
    | "indexedTextsChangedSince"
    | "subscribeIndexedText"
  >;
}

// A note as the links see it: its links are found in the folded text the index holds, and its
// text is given back only for the context of a backlink that is shown.
class IndexedLinkSource implements LinkSource {
  constructor(
    readonly id: string,
    readonly title: string,
    readonly foldedText: string,
    readonly links: readonly WikiLink[],
    private readonly texts: NoteLinksBinding["texts"],
  ) {}

  get text(): string {
    return this.texts.indexedText(this.id);
  }
}

/** A note offered for link completion. */
export interface CompletionTitle {
  id: string;
  title: string;
}

/** The active notes in list order, by id and title: all that links resolve against. */
interface ActiveTitles {
  ids: string[];
  titles: string[];
}

/** The active titles; `last`'s ids array where the same notes stand in the same order. */
function activeTitles(notes: readonly NoteMeta[], last: ActiveTitles | null): ActiveTitles {
  const ids: string[] = [];
  const titles: string[] = [];
  for (const note of notes) {
    if (!isActiveNote(note)) continue;
    ids.push(note.id);
    titles.push(note.title);
  }
  const sameIds = last?.ids.length === ids.length && ids.every((id, i) => last.ids[i] === id);
  return { ids: sameIds ? last.ids : ids, titles };
}

/** Whether ids stand strictly in list order, newest first, as an undamaged space lists them. */
function inListOrder(ids: readonly string[]): boolean {
  for (let i = 1; i < ids.length; i++) if (!(ids[i - 1]! > ids[i]!)) return false;
  return true;
}

/** Where `id` stands, or would stand, in `ids`, a list in list order. */
function placeOf(ids: readonly string[], id: string): number {
  let low = 0;
  let high = ids.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (ids[mid]! > id) low = mid + 1;
    else high = mid;
  }
  return low;
}

/** Whether `id` stands in `ids`, a list in list order. */
function listedIn(ids: readonly string[], id: string): boolean {
  return ids[placeOf(ids, id)] === id;
}

/** How many replaced links are kept on record for whoever follows them. */
const REPLACED_KEPT = 64;

/** Adds `id` to, or takes it from, the list in list order under `key`; a list left empty goes. */
function placeInOrder(value: Map<string, string[]>, key: string, id: string, add: boolean): void {
  let list = value.get(key);
  if (!list) {
    if (!add) return;
    value.set(key, (list = []));
  }
  const at = placeOf(list, id);
  if (add) {
    if (list[at] !== id) list.splice(at, 0, id);
  } else if (list[at] === id) list.splice(at, 1);
  if (list.length === 0) value.delete(key);
}

/** Two lists in list order as one, each id once. */
function mergedInOrder(a: readonly string[], b: readonly string[]): string[] {
  const merged: string[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    const x = a[i];
    const y = b[j];
    if (x !== undefined && x === y) j++;
    if (y === undefined || (x !== undefined && x >= y)) merged.push(a[i++]!);
    else merged.push(b[j++]!);
  }
  return merged;
}

/**
 * The ids whose part changed between two lists in list order, each with its index in either list
 * (-1 where it is not there); null past `limit` of them.
 */
function changesBetween(
  was: readonly string[],
  is: readonly string[],
  same: (i: number, j: number) => boolean,
  limit: number,
): [string, number, number][] | null {
  const found: [string, number, number][] = [];
  let i = 0;
  let j = 0;
  while (i < was.length || j < is.length) {
    const a = was[i];
    const b = is[j];
    if (a !== undefined && a === b) {
      if (!same(i, j)) found.push([a, i, j]);
      i++;
      j++;
    } else if (b === undefined || (a !== undefined && a > b)) found.push([a!, i++, -1]);
    else found.push([b, -1, j++]);
    if (found.length > limit) return null;
  }
  return found;
}

/** Appends `id` to `value`'s list under `key`. */
function pushTo(value: Map<string, string[]>, key: string, id: string): void {
  const list = value.get(key);
  if (list) list.push(id);
  else value.set(key, [id]);
}

/** A note's links as found in its folded text, with the key of each one's target. */
interface ParsedLinks {
  folded: string;
  links: readonly WikiLink[];
  keys: readonly string[];
}

/** Whether a note's change leaves the active titles as they were. */
function sameActiveTitle(was: NoteMeta | undefined, now: NoteMeta | undefined): boolean {
  const active = now !== undefined && isActiveNote(now);
  if (active !== (was !== undefined && isActiveNote(was))) return false;
  return !active || was!.title === now.title;
}

function sameActiveTitles(notes: readonly NoteMeta[], last: ActiveTitles): boolean {
  let i = 0;
  for (const note of notes) {
    if (!isActiveNote(note)) continue;
    if (last.ids[i] !== note.id || last.titles[i] !== note.title) return false;
    i++;
  }
  return i === last.ids.length;
}

/**
 * The links of the open space: backlinks and title lookups, rebuilt lazily at the first read after
 * the root document or an indexed text changed, from the active notes only.
 */
export function createNoteLinks(binding: NoteLinksBinding) {
  const { workspace, texts } = binding;
  const changes = createChangeSignal();
  // Typing in a body does not touch the root document, so this counter and the texts' version,
  // not the callers, know when titles or texts may have changed.
  let rootVersion = 0;
  let version = 0;
  // Most transactions of the root document (a note's time of change, a task, a setting) leave
  // every active title where it was: the links then stay as they are, and with 10,000 notes a
  // rebuild after each pause in typing would hold the page up.
  let active: { root: number; notes: readonly NoteMeta[]; value: ActiveTitles } | null = null;
  let sources: { active: ActiveTitles; text: number; value: IndexedLinkSource[] } | null = null;
  let index: { active: ActiveTitles; text: number; value: LinkIndex } | null = null;
  let one: { active: ActiveTitles; text: number; noteId: string; value: Backlink[] } | null = null;
  // The active notes by their title's key, and the active notes that link to each key, in list
  // order: one note's backlinks are looked for among these only. Both follow a change note by
  // note, so a changed title or text costs no pass over every note's links.
  let byKey: {
    ids: readonly string[];
    titles: readonly string[];
    ordered: boolean;
    value: Map<string, string[]>;
  } | null = null;
  let linking: {
    ids: readonly string[];
    generation: number;
    value: Map<string, string[]>;
  } | null = null;
  let completions: { active: ActiveTitles; value: CompletionTitle[] } | null = null;
  // Each listed note's links, kept with the folded text they were found in and replaced in place
  // where that text changed: with 10,000 notes, copying them all at every change costs more than
  // the change.
  const entries = new Map<string, ParsedLinks>();
  let parsedAt: { ids: readonly string[]; text: number; ordered: boolean } | null = null;
  // Every entry replaced since generation `replacedFrom`, oldest first, with the entry it replaced
  // (undefined for a note new to `entries`): the lists of linking notes follow these.
  let replacedFrom = 0;
  let replaced: { id: string; was: ParsedLinks | undefined }[] = [];
  const parsedGeneration = () => replacedFrom + replaced.length;
  // A damaged space can list ids out of order or twice: its links are then worked out whole.
  let ordered: { ids: readonly string[]; value: boolean } | null = null;
  // Titles and link targets change one at a time: their keys are worked out once, and worked out
  // afresh every so many rebuilds, so that the keys of titles long gone do not pile up.
  let keyOf = linkKeyCache();
  let rebuilds = 0;
  const linkKey = (target: string) => keyOf(target);

  function changed(): void {
    version++;
    changes.notify();
  }
  const onRootTransaction = () => {
    rootVersion++;
    changed();
  };
  workspace.doc.on("afterTransaction", onRootTransaction);
  const stopTexts = texts.subscribeIndexedText(changed);

  /** The active titles, the same object for as long as none of them changed. */
  function currentActive(): ActiveTitles {
    if (active?.root === rootVersion) return active.value;
    const notes = listedNotes(workspace);
    const last = active?.value ?? null;
    const changes = active && listedChanges(active.notes, notes);
    const same =
      last &&
      (changes ? everyChangedNote(changes, sameActiveTitle) : sameActiveTitles(notes, last));
    const value = same ? last : activeTitles(notes, last);
    // A reading in order lists its active notes in order: no need to check them one by one.
    if (value !== last && listedInOrder(notes)) ordered = { ids: value.ids, value: true };
    active = { root: rootVersion, notes, value };
    return value;
  }

  /** Parses `id`'s links again where its folded text changed since they were parsed. */
  function refresh(id: string): void {
    const folded = texts.indexedFoldedText(id);
    const was = entries.get(id);
    if (was?.folded === folded) return;
    const links = parseWikiLinks(folded);
    entries.set(id, { folded, links, keys: links.map((link) => linkKey(link.target)) });
    replaced.push({ id, was });
    if (replaced.length > REPLACED_KEPT) {
      // Past the record's reach: whoever follows it starts afresh.
      replacedFrom += replaced.length + 1;
      replaced = [];
    }
  }

  /** Each listed note's links, parsed again only where its text changed. */
  function currentParsed(ids: readonly string[], text: number): Map<string, ParsedLinks> {
    if (parsedAt?.ids === ids && parsedAt.text === text) return entries;
    if (++rebuilds % 64 === 0) keyOf = linkKeyCache();
    const ordered = isOrdered(ids);
    // Only notes new to the list and notes whose text changed since can need parsing.
    const retexted =
      parsedAt && (parsedAt.text === text ? [] : texts.indexedTextsChangedSince(parsedAt.text));
    const moved =
      parsedAt &&
      retexted &&
      parsedAt.ordered &&
      ordered &&
      (parsedAt.ids === ids ? [] : changesBetween(parsedAt.ids, ids, () => true, REPLACED_KEPT));
    if (moved) {
      for (const [id, , j] of moved) if (j >= 0) refresh(id);
      for (const id of retexted) if (ids[placeOf(ids, id)] === id) refresh(id);
    } else {
      for (const id of ids) refresh(id);
    }
    // Notes gone for good are let go now and then; whoever follows the entries starts afresh.
    if (entries.size > 2 * ids.length + REPLACED_KEPT) {
      const listed = new Set(ids);
      for (const id of entries.keys()) if (!listed.has(id)) entries.delete(id);
      replacedFrom = parsedGeneration() + 1;
      replaced = [];
    }
    parsedAt = { ids, text, ordered };
    return entries;
  }

  function source(now: ActiveTitles, at: number, entry: ParsedLinks): IndexedLinkSource {
    return new IndexedLinkSource(now.ids[at]!, now.titles[at]!, entry.folded, entry.links, texts);
  }

  /** Every active note as the links see it, with its links. */
  function currentSources(now: ActiveTitles, text: number): IndexedLinkSource[] {
    if (sources?.active === now && sources.text === text) return sources.value;
    const links = currentParsed(now.ids, text);
    const value = now.ids.map((id, at) => source(now, at, links.get(id)!));
    sources = { active: now, text, value };
    return value;
  }

  function isOrdered(ids: readonly string[]): boolean {
    if (ordered?.ids !== ids) ordered = { ids, value: inListOrder(ids) };
    return ordered.value;
  }

  /** The active notes that link to each key, in list order; null for a damaged space. */
  function currentLinking(ids: readonly string[], text: number): Map<string, string[]> | null {
    if (!isOrdered(ids)) return null;
    const links = currentParsed(ids, text);
    const generation = parsedGeneration();
    if (linking?.ids === ids && linking.generation === generation) return linking.value;
    const place = (value: Map<string, string[]>, id: string, entry: ParsedLinks, add: boolean) =>
      entry.keys.forEach((key, i) => {
        if (key && entry.keys.indexOf(key) === i) placeInOrder(value, key, id, add);
      });
    const was = linking;
    const since =
      was && was.generation >= replacedFrom ? replaced.slice(was.generation - replacedFrom) : null;
    const moved = was && since && changesBetween(was.ids, ids, () => true, REPLACED_KEPT);
    let value = was?.value;
    if (was && since && moved) {
      // What each note had placed: the entry first replaced since, else the one it still has.
      const placed = new Map<string, ParsedLinks | undefined>();
      for (const { id, was: entry } of since) if (!placed.has(id)) placed.set(id, entry);
      for (const [id] of moved) if (!placed.has(id)) placed.set(id, links.get(id));
      for (const [id, entry] of placed) {
        if (entry && listedIn(was.ids, id)) place(was.value, id, entry, false);
        if (listedIn(ids, id)) place(was.value, id, links.get(id)!, true);
      }
    } else {
      value = new Map();
      for (const id of ids) {
        const { keys } = links.get(id)!;
        keys.forEach((key, i) => {
          if (key && keys.indexOf(key) === i) pushTo(value!, key, id);
        });
      }
    }
    linking = { ids, generation, value: value! };
    return value!;
  }

  /**
   * One note's backlinks as `noteBacklinks` finds them among every active note, from the notes
   * that decide them: those that link to its title's key, and those that share that key.
   */
  function findBacklinks(noteId: string, now: ActiveTitles, text: number): Backlink[] {
    const linkingNow = currentLinking(now.ids, text);
    if (!linkingNow) return noteBacklinks(noteId, currentSources(now, text), linkKey);
    const own = placeOf(now.ids, noteId);
    if (now.ids[own] !== noteId) return [];
    const key = linkKey(now.titles[own]!);
    if (!key) return [];
    const ids = mergedInOrder(currentByKey().get(key) ?? [], linkingNow.get(key) ?? []);
    // A note much linked to: the sources of every note, kept while nothing changes, serve better.
    if (ids.length > now.ids.length / 8)
      return noteBacklinks(noteId, currentSources(now, text), linkKey);
    const links = currentParsed(now.ids, text);
    const deciding = ids.map((id) => source(now, placeOf(now.ids, id), links.get(id)!));
    return noteBacklinks(noteId, deciding, linkKey);
  }

  /** The current backlinks of every active note. */
  function getLinkIndex(): LinkIndex {
    const text = texts.indexedTextVersion();
    const now = currentActive();
    if (index?.active === now && index.text === text) return index.value;
    index = { active: now, text, value: buildLinkIndex(currentSources(now, text), linkKey) };
    return index.value;
  }

  /** The backlinks of one note, in the index's order, without building the whole index. */
  function backlinksOf(noteId: string): readonly Backlink[] {
    const text = texts.indexedTextVersion();
    const now = currentActive();
    if (index?.active === now && index.text === text)
      return index.value.backlinks.get(noteId) ?? [];
    if (one?.active === now && one.text === text && one.noteId === noteId) return one.value;
    one = {
      active: now,
      text,
      noteId,
      value: findBacklinks(noteId, now, text),
    };
    return one.value;
  }

  /** The active notes by their title's key, in list order. */
  function currentByKey(): Map<string, string[]> {
    const now = currentActive();
    if (byKey?.ids === now.ids && byKey.titles === now.titles) return byKey.value;
    const was = byKey;
    const changes =
      was?.ordered &&
      isOrdered(now.ids) &&
      changesBetween(was.ids, now.ids, (i, j) => was.titles[i] === now.titles[j], 64);
    let value = was?.value;
    if (was && changes) {
      for (const [id, i, j] of changes) {
        const before = i < 0 ? "" : linkKey(was.titles[i]!);
        const after = j < 0 ? "" : linkKey(now.titles[j]!);
        if (before === after) continue;
        if (before) placeInOrder(was.value, before, id, false);
        if (after) placeInOrder(was.value, after, id, true);
      }
    } else {
      value = new Map();
      now.ids.forEach((id, i) => {
        const key = linkKey(now.titles[i]!);
        if (key) pushTo(value!, key, id);
      });
    }
    byKey = { ids: now.ids, titles: now.titles, ordered: isOrdered(now.ids), value: value! };
    return value!;
  }

  function currentCompletions(): CompletionTitle[] {
    const now = currentActive();
    if (completions?.active === now) return completions.value;
    const value: CompletionTitle[] = [];
    now.ids.forEach((id, i) => {
      const shown = titleText(now.titles[i]!);
      if (shown.trim()) value.push({ id, title: shown });
    });
    completions = { active: now, value };
    return value;
  }

  /** Ids of the active notes whose title has the target's key, in list order. */
  function resolveTitleCandidates(target: string): string[] {
    const key = linkKey(target);
    if (!key) return [];
    return [...(currentByKey().get(key) ?? [])];
  }

  /** Every active note with a title, for completion after "[["; `exceptId` is left out. */
  function completionTitles(exceptId?: string): CompletionTitle[] {
    return currentCompletions()
      .filter((c) => c.id !== exceptId)
      .map((c) => ({ ...c }));
  }

  /** A counter that rises whenever the links may have changed. */
  function linksVersion(): number {
    return version;
  }

  /** Calls `listener` whenever the links may have changed; returns the unsubscribe. */
  function subscribeLinks(listener: () => void): () => void {
    return changes.subscribe(listener);
  }

  /** Stops following the document and the texts. */
  function dispose(): void {
    workspace.doc.off("afterTransaction", onRootTransaction);
    stopTexts();
    changes.clear();
  }

  return {
    getLinkIndex,
    backlinksOf,
    resolveTitleCandidates,
    completionTitles,
    linksVersion,
    subscribeLinks,
    dispose,
  };
}

/** The links of the open space. */
export type NoteLinks = ReturnType<typeof createNoteLinks>;
