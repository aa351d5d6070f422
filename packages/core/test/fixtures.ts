import * as Y from "yjs";
import { Workspace, type DeckSpace } from "@mivo/core";

export const T0 = Date.parse("2026-03-01T10:00:00.000Z");
export const DAY = 24 * 60 * 60 * 1000;

/** A small seeded generator, so random choices are the same on every run. */
export function seeded(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** A workspace on a clock the test moves by hand, with seeded randomness. */
export function makeWorkspace(spaceId = "s1", random: () => number = seeded(1)) {
  const clock = { ms: T0 };
  const ws = new Workspace(spaceId, { now: () => clock.ms, random });
  return { ws, clock };
}

/** Exchanges full states both ways, as two devices do when they meet. */
export function sync(a: Workspace, b: Workspace) {
  const ua = Y.encodeStateAsUpdate(a.doc);
  const ub = Y.encodeStateAsUpdate(b.doc);
  Y.applyUpdate(b.doc, ua);
  Y.applyUpdate(a.doc, ub);
}

/** Counts the updates a workspace emits, to prove that an operation wrote nothing. */
export function countUpdates(ws: Workspace) {
  const seen = { n: 0, origins: [] as unknown[] };
  ws.doc.on("update", (_u: Uint8Array, origin: unknown) => {
    seen.n++;
    seen.origins.push(origin);
  });
  return seen;
}

/** The time of the clock as a stored timestamp. */
export function at(clock: { ms: number }): string {
  return new Date(clock.ms).toISOString();
}

/** The deck operations' view of one workspace, its note bodies lent as they are, on a fixed day. */
export function deckSpace(workspace: Workspace, today: string): DeckSpace {
  return {
    workspace,
    today: () => today,
    withNoteBody: async (id, reader) => reader(workspace.noteText(id)),
    syncNoteMeta: () => {},
  };
}
