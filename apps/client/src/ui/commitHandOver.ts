/**
 * A value that a component leaving hands to the one drawn in its place in the same commit (a
 * change of layout swaps one for the other). It is dropped once that commit is done, so whatever
 * is drawn later starts as it always does.
 */
export interface CommitHandOver<T> {
  /** Called in a layout effect's clean-up: the going component's layout effects run first. */
  give(value: T): void;
  /** The value given in this commit when `fits` accepts it; taken, so no one else gets it. */
  take(fits: (value: T) => boolean): T | null;
}

export function commitHandOver<T>(): CommitHandOver<T> {
  let held: T | null = null;
  return {
    give(value) {
      held = value;
      queueMicrotask(() => {
        if (held === value) held = null;
      });
    },
    take(fits) {
      const value = held;
      if (value === null || !fits(value)) return null;
      held = null;
      return value;
    },
  };
}
