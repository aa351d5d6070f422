/** Listeners told of a change; each subscription returns its removal. */
export function createChangeSignal() {
  const listeners = new Set<() => void>();

  /** Calls `listener` after every change; returns the unsubscribe. */
  function subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  }

  /** Tells every listener; one that throws does not keep the others from hearing of it. */
  function notify(): void {
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch {
        // Reported nowhere: the change happened regardless of what one view made of it.
      }
    }
  }

  return { subscribe, notify, clear: () => listeners.clear() };
}
