import { normalizeLinkTarget } from "@mivo/core";

/** What following a wiki link calls. */
export interface WikiTargetDeps {
  resolveTitleCandidates(target: string): string[];
  createNoteWithBody(body: string): Promise<{ id: string }>;
  noteExists(id: string): boolean;
  selectNote(id: string): void;
  openChooser(target: string, ids: string[]): void;
}

/**
 * Builds `openWikiTarget`: one candidate opens, several open the chooser, none creates the note
 * once, however often the dangling link is pressed while it is being created.
 */
export function createWikiTargetOpener(deps: WikiTargetDeps): (raw: string) => Promise<void> {
  const pending = new Set<string>();
  return async (raw) => {
    const target = raw.trim().replace(/\s+/g, " ");
    if (!target) return;
    const ids = deps.resolveTitleCandidates(target);
    if (ids.length === 1) {
      deps.selectNote(ids[0]!);
      return;
    }
    if (ids.length > 1) {
      deps.openChooser(target, ids);
      return;
    }
    const key = normalizeLinkTarget(target);
    if (pending.has(key)) return;
    pending.add(key);
    try {
      const note = await deps.createNoteWithBody(`# ${target}\n`);
      if (deps.noteExists(note.id)) deps.selectNote(note.id);
    } catch {
      // Nothing opens; the next press tries again.
    } finally {
      pending.delete(key);
    }
  };
}
