import * as Y from "yjs";
import { ulid, type Id } from "./ids";
import type { Timestamp } from "./types";

/** The transaction origin of every change a person makes. */
export const LOCAL_ORIGIN = "local";

/** One stored record: a note, task, project, canvas, card, arrow or version mark. */
export type EntityMap = Y.Map<unknown>;

export interface WorkspaceOptions {
  /** The clock, in milliseconds; tests inject their own. */
  now?: () => number;
  /** Uniform numbers in [0, 1); tests inject their own. */
  random?: () => number;
}

/**
 * What the operations of every concept need of a space: its document and maps, its clock and its
 * randomness, and the one way to write. The workspace is this with the operations on top.
 */
export class SpaceState {
  readonly doc: Y.Doc;
  readonly meta: Y.Map<unknown>;
  readonly notes: Y.Map<EntityMap>;
  readonly bodies: Y.Map<Y.Doc>;
  readonly tasks: Y.Map<EntityMap>;
  readonly projects: Y.Map<EntityMap>;
  readonly canvases: Y.Map<EntityMap>;
  readonly versions: Y.Map<Y.Array<EntityMap>>;
  /** The clock in milliseconds. */
  readonly now: () => number;
  /** Uniform randomness in [0, 1). */
  readonly random: () => number;

  constructor(spaceId: string, options: WorkspaceOptions) {
    this.now = options.now ?? Date.now;
    this.random = options.random ?? Math.random;
    this.doc = new Y.Doc({ guid: `mivo:${spaceId}` });
    this.meta = this.doc.getMap("meta");
    this.notes = this.doc.getMap("notes");
    this.bodies = this.doc.getMap("bodies");
    this.tasks = this.doc.getMap("tasks");
    this.projects = this.doc.getMap("projects");
    this.canvases = this.doc.getMap("canvases");
    this.versions = this.doc.getMap("versions");
  }

  /** Runs `fn` as one transaction with origin "local"; nested calls join the outer transaction. */
  transact<T>(fn: () => T): T {
    let result!: T;
    this.doc.transact(() => {
      result = fn();
    }, LOCAL_ORIGIN);
    return result;
  }

  /** The current time as a stored timestamp. */
  timestamp(): Timestamp {
    return new Date(this.now()).toISOString();
  }

  /** A new identifier on this space's clock. */
  newId(): Id {
    return ulid(this.now());
  }
}
