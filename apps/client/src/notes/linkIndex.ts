import {
  buildLinkIndex,
  isActiveNote,
  normalizeLinkTarget,
  titleText,
  type LinkIndex,
  type LinkSource,
  type Workspace,
} from "@mivo/core";
import { createChangeSignal } from "../storage/changeSignal";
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
  let index: { root: number; text: number; value: LinkIndex } | null = null;
  let titles: { root: number; value: Titles } | null = null;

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

  /** The current backlinks of every active note. */
  function getLinkIndex(): LinkIndex {
    const text = texts.indexedTextVersion();
    if (!index || index.root !== rootVersion || index.text !== text) {
      const sources = workspace
        .listNotes()
        .filter(isActiveNote)
        .map(
          (note) =>
            new IndexedLinkSource(note.id, note.title, texts.indexedFoldedText(note.id), texts),
        );
      index = { root: rootVersion, text, value: buildLinkIndex(sources) };
    }
    return index.value;
  }

  function currentTitles(): Titles {
    if (!titles || titles.root !== rootVersion) {
      const byKey = new Map<string, string[]>();
      const completions: CompletionTitle[] = [];
      for (const note of workspace.listNotes()) {
        if (!isActiveNote(note)) continue;
        const key = normalizeLinkTarget(note.title);
        if (key) {
          const ids = byKey.get(key);
          if (ids) ids.push(note.id);
          else byKey.set(key, [note.id]);
        }
        const shown = titleText(note.title);
        if (shown.trim()) completions.push({ id: note.id, title: shown });
      }
      titles = { root: rootVersion, value: { byKey, completions } };
    }
    return titles.value;
  }

  /** Ids of the active notes whose title has the target's key, in list order. */
  function resolveTitleCandidates(target: string): string[] {
    const key = normalizeLinkTarget(target);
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
    resolveTitleCandidates,
    completionTitles,
    linksVersion,
    subscribeLinks,
    dispose,
  };
}

/** The links of the open space. */
export type NoteLinks = ReturnType<typeof createNoteLinks>;
