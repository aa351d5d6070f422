/** A purge refused because the note's public page could not be withdrawn. */
export interface PurgeBlock {
  noteId: string;
  title: string;
  reason: string;
}

let current: PurgeBlock | null = null;
const listeners = new Set<(block: PurgeBlock | null) => void>();

function publish(block: PurgeBlock | null): void {
  current = block;
  for (const listener of [...listeners]) listener(block);
}

/** The current purge block, or null. */
export function purgeBlock(): PurgeBlock | null {
  return current;
}

/** Calls `listener` whenever the slot is set or cleared; returns the unsubscribe. */
export function subscribePurgeBlock(listener: (block: PurgeBlock | null) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Sets the slot, replacing an earlier block. */
export function setPurgeBlock(block: PurgeBlock): void {
  publish({ ...block });
}

/** Empties the slot. */
export function clearPurgeBlock(): void {
  publish(null);
}
