/** The steps of showing a note in the editor: its body loaded, the editor's state built, the state
 * in the view, the view focused. */
export type SwitchStep = "loaded" | "built" | "placed" | "focused";

/**
 * Marks a step of the latest note switch as a user timing named "mivo:switch:" and the step, for
 * the engine's profiler and the benchmarks. Only the latest of each is kept: a page switching all
 * day must not gather them.
 */
export function markSwitch(step: SwitchStep): void {
  const name = `mivo:switch:${step}`;
  globalThis.performance?.clearMarks?.(name);
  globalThis.performance?.mark?.(name);
}
