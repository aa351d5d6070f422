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
import { listedNotes } from "../storage/listedNotes";
import type { SearchIndex } from "../storage/searchIndex";

/** What the links of the open space are derived from: its document and its indexed texts. */
export interface NoteLinksBinding {
  workspace: Workspace;
  texts: Pick<
    SearchIndex,
    "indexedText" | "indexedFoldedText" | "indexedTextVersion" | "subscribeIndexedText"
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

interface Titles {
  byKey: Map<string, string[]>;
  completions: CompletionTitle[];
}

/** The active notes in list order, by id and title: all that links resolve against. */
interface ActiveTitles {
  ids: string[];
  titles: string[];
}

function activeTitles(notes: readonly NoteMeta[]): ActiveTitles {
  const ids: string[] = [];
  const titles: string[] = [];
  for (const note of notes) {
    if (!isActiveNote(note)) continue;
    ids.push(note.id);
    titles.push(note.title);
  }
  return { ids, titles };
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
  let active: { root: number; value: ActiveTitles } | null = null;
  let sources: { active: ActiveTitles; text: number; value: IndexedLinkSource[] } | null = null;
  let index: { active: ActiveTitles; text: number; value: LinkIndex } | null = null;
  let one: { active: ActiveTitles; text: number; noteId: string; value: Backlink[] } | null = null;
  let titles: { active: ActiveTitles; value: Titles } | null = null;
  // Each note's links, kept with the folded text they were found in: a changed text is parsed
  // again, every other one is not.
  let parsed = new Map<string, { folded: string; links: readonly WikiLink[] }>();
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
    const value =
      active && sameActiveTitles(notes, active.value) ? active.value : activeTitles(notes);
    active = { root: rootVersion, value };
    return value;
  }

  /** Every active note as the links see it, with its links. */
  function currentSources(now: ActiveTitles, text: number): IndexedLinkSource[] {
    if (sources?.active === now && sources.text === text) return sources.value;
    if (++rebuilds % 64 === 0) keyOf = linkKeyCache();
    const kept = new Map<string, { folded: string; links: readonly WikiLink[] }>();
    const value = now.ids.map((id, i) => {
      const folded = texts.indexedFoldedText(id);
      let entry = parsed.get(id);
      if (entry?.folded !== folded) entry = { folded, links: parseWikiLinks(folded) };
      kept.set(id, entry);
      return new IndexedLinkSource(id, now.titles[i]!, folded, entry.links, texts);
    });
    parsed = kept;
    sources = { active: now, text, value };
    return value;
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
      value: noteBacklinks(noteId, currentSources(now, text), linkKey),
    };
    return one.value;
  }

  function currentTitles(): Titles {
    const now = currentActive();
    if (titles?.active !== now) {
      const byKey = new Map<string, string[]>();
      const completions: CompletionTitle[] = [];
      now.ids.forEach((id, i) => {
        const title = now.titles[i]!;
        const key = linkKey(title);
        if (key) {
          const ids = byKey.get(key);
          if (ids) ids.push(id);
          else byKey.set(key, [id]);
        }
        const shown = titleText(title);
        if (shown.trim()) completions.push({ id, title: shown });
      });
      titles = { active: now, value: { byKey, completions } };
    }
    return titles.value;
  }

  /** Ids of the active notes whose title has the target's key, in list order. */
  function resolveTitleCandidates(target: string): string[] {
    const key = linkKey(target);
    if (!key) return [];
    return [...(currentTitles().byKey.get(key) ?? [])];
  }

  /** Every active note with a title, for completion after "[["; `exceptId` is left out. */
  function completionTitles(exceptId?: string): CompletionTitle[] {
    return currentTitles()
      .completions.filter((c) => c.id !== exceptId)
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
