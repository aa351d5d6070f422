import * as Y from "yjs";

/**
 * The updates a store accepted and has not yet seen committed, oldest first. Writes commit in the
 * order they were made, so one commit proves every update counted before its write.
 */
export class Unsaved {
  private updates: Uint8Array[] = [];
  private accepted = 0;
  private committed = 0;

  /** Counts an update in; returns how many have been counted, which `committedUpTo` takes. */
  add(update: Uint8Array): number {
    this.updates.push(update);
    return ++this.accepted;
  }

  /** How many updates have been counted so far. */
  get count(): number {
    return this.accepted;
  }

  /** The first `upTo` updates counted are on disk. */
  committedUpTo(upTo: number): void {
    if (upTo <= this.committed) return;
    this.updates.splice(0, upTo - this.committed);
    this.committed = upTo;
  }

  /**
   * Forgets what was not committed: the database is being deleted or replaced on purpose
   * elsewhere, and writing it back later would bring it into what replaced it.
   */
  discard(): void {
    this.committedUpTo(this.accepted);
  }

  /** What was accepted and never seen committed, as one update; null when nothing. */
  merged(): Uint8Array | null {
    if (this.updates.length === 0) return null;
    return this.updates.length === 1 ? this.updates[0]! : Y.mergeUpdates(this.updates);
  }
}
