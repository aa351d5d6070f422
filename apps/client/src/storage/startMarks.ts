/** The moments of a start: the entry run, the installation's records mended, the page's modules
 * loaded (the space bound), the key opened, the root document loaded, the space ready, the notes
 * list first drawn, the search index's texts opened; and, while the root loads, last time's rows. */
export type StartPhase =
  "entry" | "mended" | "page" | "key" | "rows" | "root" | "ready" | "list" | "texts";

const marked = new Set<StartPhase>();

/**
 * Marks the first time a phase of the start is reached, as a user timing named "mivo:" and the
 * phase: the engine's profiler shows them, and the start-up benchmark splits the start by them.
 */
export function markStart(phase: StartPhase): void {
  if (marked.has(phase)) return;
  marked.add(phase);
  globalThis.performance?.mark?.(`mivo:${phase}`);
}
