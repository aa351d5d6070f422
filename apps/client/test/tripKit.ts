// Round trips of whole spaces, for tests: the hard notes written in, and what came back read out.
import { buildLinkIndex, extractTitle, type NoteMeta, type Workspace } from "@mivo/core";
import { writeBody } from "./spaceKit";
import { TRICKY_NOTES } from "./fixtures/trickyNotes";
import type { createLocalStore } from "../src/storage/localStore";

type Store = ReturnType<typeof createLocalStore>;

/** Writes every note of the table into the space; gives their ids by row name. */
export async function seedTrickyNotes(workspace: Workspace, store: Store) {
  const ids = new Map<string, string>();
  for (const { name, body, tags = [] } of TRICKY_NOTES) {
    const note = workspace.createNote({ title: extractTitle(body), tags });
    if (body) await writeBody(store, note.id, body);
    ids.set(name, note.id);
  }
  return ids;
}

/** Every note of the space with its text, newest first. */
export async function notesWithBodies(workspace: Workspace, store: Store) {
  const out: (NoteMeta & { body: string })[] = [];
  for (const meta of workspace.listNotes()) {
    out.push({ ...meta, body: await store.withNoteBody(meta.id, (md) => md.toString()) });
  }
  return out;
}

/** Which rows link to which, by row name. */
export function linkedRows<N extends { id: string; title: string; body: string }>(
  notes: N[],
  rowOf: (note: N) => string,
): Record<string, string[]> {
  const { backlinks } = buildLinkIndex(
    notes.map(({ id, title, body }) => ({ id, title, text: body })),
  );
  const byId = new Map(notes.map((n) => [n.id, rowOf(n)]));
  return Object.fromEntries(
    [...backlinks].map(([id, links]) => [byId.get(id)!, links.map((l) => byId.get(l.noteId)!)]),
  );
}
