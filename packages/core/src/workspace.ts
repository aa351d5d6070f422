import * as Y from "yjs";
import { ulid, type Id } from "./ids";
import { orderBetween } from "./order";
import { isActiveNote } from "./noteFilter";
import { parseNote, renameTagInList, tagMatches } from "./noteText";
import { installTaskGraphRepair, migrateTaskDates } from "./taskGraph";
import {
  NOTE_BODY_GUID_PREFIX,
  installReplacementCarry,
  type BodyReplacedListener,
} from "./replacedEntries";
import * as taskOps from "./tasks";
import * as cycleOps from "./cycles";
import * as boardOps from "./board";
import * as projectOps from "./projects";
import type { CalendarDate } from "./localDay";
import type {
  CardPlace,
  CycleSpec,
  Progress,
  Project,
  ProjectInit,
  ProjectPatch,
  ProjectSection,
  Task,
  TaskInit,
  TaskPatch,
  TaskStatus,
} from "./taskTypes";
import {
  NOTE_META_FIELDS,
  type CanvasData,
  type CanvasEdge,
  type CanvasEdgeInit,
  type CanvasMeta,
  type CanvasNode,
  type CanvasNodeInit,
  type CanvasNodePatch,
  type CanvasViewport,
  type NoteInit,
  type NoteMeta,
  type NotePatch,
  type NoteVersion,
  type ReservedTagKind,
  type Timestamp,
} from "./types";
import { applyPatch, copyValue, readFields, setDefined } from "./ymap";

export const SCHEMA_VERSION = 1;
export const DAILY_REMINDER_CHARACTER_LIMIT = 400;
export const RESERVED_TAG_DEFAULTS: Readonly<Record<ReservedTagKind, string>> = Object.freeze({
  cards: "cards",
  templates: "templates",
});
/** How long the trash keeps a note before it counts as expired. */
export const NOTE_TRASH_MS = 30 * 24 * 60 * 60 * 1000;
/** The `meta` key of each reserved tag's own name; the whole `reservedTags` record is older. */
const RESERVED_TAG_KEYS: Readonly<Record<ReservedTagKind, string>> = Object.freeze({
  cards: "reservedTags.cards",
  templates: "reservedTags.templates",
});

function isTagName(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

/** Name of a canvas created without one. */
export const DEFAULT_CANVAS_NAME = "Новый канвас";

/** The transaction origin of every change a person makes. */
export const LOCAL_ORIGIN = "local";

/** Raised when the stored data was written by a newer schema than this build understands. */
export class SchemaTooNewError extends Error {
  readonly stored: number;
  readonly supported: number;
  constructor(stored: number, supported: number) {
    super(`data schema ${stored} is newer than supported ${supported}`);
    this.name = "SchemaTooNewError";
    this.stored = stored;
    this.supported = supported;
  }
}

export interface MigrationResult {
  from: number;
  to: number;
  changed: number;
}

export interface WorkspaceOptions {
  /** The clock, in milliseconds; tests inject their own. */
  now?: () => number;
  /** Uniform numbers in [0, 1); tests inject their own. */
  random?: () => number;
}

type EntityMap = Y.Map<unknown>;

const CANVAS_META_FIELDS = ["id", "name", "viewport", "created", "updated"] as const;
const CANVAS_NODE_FIELDS = [
  "id",
  "kind",
  "x",
  "y",
  "w",
  "h",
  "z",
  "refId",
  "text",
  "memberIds",
  "color",
  "collapsed",
] as const;
const CANVAS_EDGE_FIELDS = [
  "id",
  "from",
  "to",
  "fromSide",
  "toSide",
  "style",
  "arrow",
  "label",
] as const;
const VERSION_FIELDS = ["id", "at", "snapshot", "label"] as const;

/** The first `limit` code points of a text. */
function firstCodePoints(text: string, limit: number): string {
  let out = "";
  let n = 0;
  for (const ch of text) {
    if (n++ >= limit) break;
    out += ch;
  }
  return out;
}

/** Clamps a daily reminder to its character limit. */
export function clampDailyReminder(text: string): string {
  return firstCodePoints(text, DAILY_REMINDER_CHARACTER_LIMIT);
}

function byIdDescending(a: { id: string }, b: { id: string }): number {
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
}

/** True when the tag is `name` or lies below it. */
export function tagIsUnder(tag: string, name: string): boolean {
  return tagMatches(tag, name);
}

/**
 * One space: the root document with every note, task, project and canvas, and one sub-document per
 * note body. Records handed out are copies; every write is one transaction with origin "local".
 */
export class Workspace {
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
  private readonly removeTaskRepair: () => void;
  private readonly removeCarry: () => void;
  private readonly removeCycleRepair: () => void;
  private readonly bodyListeners = new Set<BodyReplacedListener>();

  constructor(spaceId: string = "default", options: WorkspaceOptions = {}) {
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
    this.removeTaskRepair = installTaskGraphRepair(this);
    this.removeCarry = installReplacementCarry(this, this.bodyListeners);
    this.removeCycleRepair = cycleOps.installCycleRepair(this);
  }

  /** Runs `fn` as one transaction with origin "local"; nested calls join the outer transaction. */
  transact<T>(fn: () => T): T {
    let result!: T;
    this.doc.transact(() => {
      result = fn();
    }, LOCAL_ORIGIN);
    return result;
  }

  /** Ends the document. */
  destroy(): void {
    this.removeTaskRepair();
    this.removeCarry();
    this.removeCycleRepair();
    this.doc.destroy();
  }

  /** The current time as a stored timestamp. */
  timestamp(): Timestamp {
    return new Date(this.now()).toISOString();
  }

  /** A new identifier on this workspace's clock. */
  newId(): Id {
    return ulid(this.now());
  }

  // ------------------------------------------------------------------ schema

  get schemaVersion(): number {
    const v = this.meta.get("schemaVersion");
    return typeof v === "number" ? v : 0;
  }

  /** Brings stored data up to this build's schema; refuses data from a newer one before writing. */
  runMigrations(): MigrationResult {
    const from = this.schemaVersion;
    if (from > SCHEMA_VERSION) throw new SchemaTooNewError(from, SCHEMA_VERSION);
    let changed = 0;
    if (from < 1) changed = migrateTaskDates(this);
    if (from !== SCHEMA_VERSION)
      this.transact(() => this.meta.set("schemaVersion", SCHEMA_VERSION));
    this.ensureVersionArrays();
    return { from, to: SCHEMA_VERSION, changed };
  }

  // Notes written before every note got its marks array at creation: two devices marking such a
  // note offline would each create one, and the merge would keep only one device's marks.
  private ensureVersionArrays(): void {
    const missing = [...this.notes.keys()].filter((id) => !this.versions.has(id));
    if (missing.length === 0) return;
    this.transact(() => {
      for (const id of missing) this.versions.set(id, new Y.Array<EntityMap>());
    });
  }

  // ------------------------------------------------------------------ notes

  /** Creates a note; only its id, title, tags and times are stored from `init`. */
  createNote(init: NoteInit = {}): NoteMeta {
    const body = init.body ?? "";
    const parsed = body ? parseNote(body) : null;
    const now = this.timestamp();
    const note: NoteMeta = {
      id: init.id ?? this.newId(),
      title: init.title ?? parsed?.title ?? "",
      tags: [...(init.tags ?? parsed?.tags ?? [])],
      created: init.created ?? now,
      updated: now,
    };
    // The body entry and the marks list are born with the note: a device that knows the note
    // knows them, and never makes a second one of its own.
    this.transact(() => {
      const map = new Y.Map<unknown>();
      setDefined(map, note);
      this.notes.set(note.id, map);
      this.versions.set(note.id, new Y.Array<EntityMap>());
      const md = this.noteText(note.id);
      if (body) md.insert(0, body);
    });
    return copyValue(note);
  }

  /** A copy of the note, or undefined. */
  getNote(id: Id): NoteMeta | undefined {
    const map = this.notes.get(id);
    return map ? readFields<NoteMeta>(map, NOTE_META_FIELDS) : undefined;
  }

  /** Every note, archived and trashed too, newest first. */
  listNotes(): NoteMeta[] {
    const out: NoteMeta[] = [];
    for (const map of this.notes.values()) out.push(readFields<NoteMeta>(map, NOTE_META_FIELDS));
    return out.sort(byIdDescending);
  }

  /** Sets the patch's fields (undefined removes one) and refreshes `updated`. */
  updateNote(id: Id, patch: NotePatch): void {
    const map = this.notes.get(id);
    if (!map) return;
    this.transact(() => {
      applyPatch(map, patch, ["id", "updated"]);
      map.set("updated", this.timestamp());
    });
  }

  /** The note's body document, created and recorded when missing; not loaded. */
  noteBody(id: Id): Y.Doc {
    const existing = this.bodies.get(id);
    if (existing) return existing;
    const body = new Y.Doc({ guid: `${NOTE_BODY_GUID_PREFIX}${id}`, gc: false });
    this.transact(() => this.bodies.set(id, body));
    return body;
  }

  /**
   * Calls `listener` when a merge or an import puts another sub-document in a note's body entry;
   * the previous one's state is carried into it right after. Returns the removal.
   */
  onBodyReplaced(listener: BodyReplacedListener): () => void {
    this.bodyListeners.add(listener);
    return () => this.bodyListeners.delete(listener);
  }

  /** The Markdown text of the note's body. */
  noteText(id: Id): Y.Text {
    return this.noteBody(id).getText("md");
  }

  // ------------------------------------------------------------------ tags

  /** Renames a tag and everything below it on every note; returns how many notes changed. */
  renameTagPath(from: string, to: string): number {
    if (!from || !to || from === to) return 0;
    let changed = 0;
    this.transact(() => {
      for (const note of this.listNotes()) {
        const tags = renameTagInList(note.tags, from, to);
        if (sameList(tags, note.tags)) continue;
        this.updateNote(note.id, { tags });
        changed++;
      }
    });
    return changed;
  }

  /** Removes a tag and everything below it from every note; returns how many notes changed. */
  removeTagPath(path: string): number {
    if (!path) return 0;
    let changed = 0;
    this.transact(() => {
      for (const note of this.listNotes()) {
        const tags = note.tags.filter((t) => !tagMatches(t, path));
        if (tags.length === note.tags.length) continue;
        this.updateNote(note.id, { tags });
        changed++;
      }
    });
    return changed;
  }

  /** The current name of a reserved tag. */
  reservedTag(kind: ReservedTagKind): string {
    const own = this.meta.get(RESERVED_TAG_KEYS[kind]);
    if (isTagName(own)) return own;
    const stored = this.meta.get("reservedTags");
    if (stored && typeof stored === "object" && !Array.isArray(stored)) {
      const name = (stored as Record<string, unknown>)[kind];
      if (isTagName(name)) return name;
    }
    return RESERVED_TAG_DEFAULTS[kind];
  }

  /** True when the path is the current name of either reserved tag. */
  isReservedTag(path: string): boolean {
    return path === this.reservedTag("cards") || path === this.reservedTag("templates");
  }

  /** Renames a reserved tag together with every note's tags; false when refused. */
  renameReservedTag(kind: ReservedTagKind, name: string): boolean {
    const clean = name.trim().replaceAll("/", " ").trim();
    const current = this.reservedTag(kind);
    if (!clean || clean === current || this.isReservedTag(clean)) return false;
    this.transact(() => {
      this.renameTagPath(current, clean);
      // Each name under its own key: renames of the two tags on two devices both stand. The whole
      // record is still written for builds that read only it.
      this.meta.set(RESERVED_TAG_KEYS[kind], clean);
      const stored = this.meta.get("reservedTags");
      const record =
        stored && typeof stored === "object" && !Array.isArray(stored)
          ? { ...(stored as Record<string, unknown>) }
          : {};
      record[kind] = clean;
      this.meta.set("reservedTags", record);
    });
    return true;
  }

  /** True when the note carries the cards tag or a tag below it. */
  isDeckNote(note: Pick<NoteMeta, "tags">): boolean {
    const name = this.reservedTag("cards");
    return note.tags.some((t) => tagIsUnder(t, name));
  }

  /** Makes a note a deck, or no longer one. */
  setNoteDeck(id: Id, on: boolean): void {
    const note = this.getNote(id);
    if (!note || this.isDeckNote(note) === on) return;
    const name = this.reservedTag("cards");
    const tags = on ? [...note.tags, name] : note.tags.filter((t) => !tagIsUnder(t, name));
    this.updateNote(id, { tags });
  }

  /** Active notes that are decks, in list order. */
  deckNotes(): NoteMeta[] {
    return this.listNotes().filter((n) => isActiveNote(n) && this.isDeckNote(n));
  }

  /** Active notes tagged with the templates tag or below it, in list order. */
  templateNotes(): NoteMeta[] {
    const name = this.reservedTag("templates");
    return this.listNotes().filter(
      (n) => isActiveNote(n) && n.tags.some((t) => tagIsUnder(t, name)),
    );
  }

  // ------------------------------------------------------------------ pins

  /** Active pinned notes in their manual order. */
  pinnedNotes(): NoteMeta[] {
    return this.listNotes()
      .filter((n) => n.pinned === true && isActiveNote(n))
      .sort((a, b) => {
        const d = (a.pinOrder ?? 0) - (b.pinOrder ?? 0);
        if (d !== 0) return d;
        return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
      });
  }

  /** Pins a note in front of the other pins. */
  pinNote(id: Id): void {
    const note = this.getNote(id);
    if (!note || note.pinned === true) return;
    const first = this.pinnedNotes()[0];
    this.updateNote(id, { pinned: true, pinOrder: orderBetween(null, first?.pinOrder ?? null) });
  }

  /** Unpins a note. */
  unpinNote(id: Id): void {
    this.updateNote(id, { pinned: false, pinOrder: undefined });
  }

  /** Moves a pinned note before another (or to the end); false when the note is not pinned. */
  movePinnedNote(id: Id, beforeId?: Id | null): boolean {
    const note = this.getNote(id);
    if (!note || note.pinned !== true) return false;
    const others = this.pinnedNotes().filter((n) => n.id !== id);
    const i = beforeId ? others.findIndex((n) => n.id === beforeId) : -1;
    const prev = i >= 0 ? others[i - 1] : others[others.length - 1];
    const next = i >= 0 ? others[i] : undefined;
    this.updateNote(id, { pinOrder: orderBetween(prev?.pinOrder ?? null, next?.pinOrder ?? null) });
    return true;
  }

  // ------------------------------------------------------------------ per-note switches

  /** Opens the note with the cursor at its end, or not. */
  setNoteOpenAtEnd(id: Id, on: boolean): void {
    this.setNoteFlag(id, "openAtEnd", on);
  }

  /** Typewriter scrolling for the note, or not. */
  setNoteTypewriter(id: Id, on: boolean): void {
    this.setNoteFlag(id, "typewriter", on);
  }

  // A view preference, not an edit: `updated` stays, so the note keeps its place among recent edits.
  private setNoteFlag(id: Id, field: "openAtEnd" | "typewriter", on: boolean): void {
    const map = this.notes.get(id);
    if (!map || (map.get(field) === true) === on) return;
    this.transact(() => (on ? map.set(field, true) : map.delete(field)));
  }

  // ------------------------------------------------------------------ archive, trash, purge

  archiveNote(id: Id): void {
    this.updateNote(id, { archived: true });
  }

  unarchiveNote(id: Id): void {
    this.updateNote(id, { archived: false });
  }

  trashNote(id: Id): void {
    this.updateNote(id, { deletedAt: this.timestamp() });
  }

  restoreNote(id: Id): void {
    this.updateNote(id, { deletedAt: undefined });
  }

  /** Removes the note, its body entry and its version marks from the document. */
  purgeNote(id: Id): void {
    this.transact(() => {
      this.notes.delete(id);
      this.bodies.delete(id);
      this.versions.delete(id);
    });
  }

  /** Ids of notes trashed more than `maxAgeMs` ago, in list order. */
  expiredNotes(maxAgeMs: number = NOTE_TRASH_MS): Id[] {
    const now = this.now();
    return this.listNotes()
      .filter((n) => {
        if (n.deletedAt === undefined) return false;
        const at = Date.parse(n.deletedAt);
        return Number.isFinite(at) && now - at > maxAgeMs;
      })
      .map((n) => n.id);
  }

  /** Purges every expired note not in `keep`, each in its own transaction; returns their ids. */
  purgeExpiredNotes(maxAgeMs: number = NOTE_TRASH_MS, keep: ReadonlySet<Id> = new Set()): Id[] {
    const purged: Id[] = [];
    for (const id of this.expiredNotes(maxAgeMs)) {
      if (keep.has(id)) continue;
      this.purgeNote(id);
      purged.push(id);
    }
    return purged;
  }

  // ------------------------------------------------------------------ version marks

  /** The note's marks, oldest first. */
  noteVersions(noteId: Id): NoteVersion[] {
    const list = this.versions.get(noteId);
    if (!list) return [];
    return list.toArray().map((m) => readFields<NoteVersion>(m, VERSION_FIELDS));
  }

  /** Appends a mark and evicts the oldest unnamed ones beyond `limit`; undefined for no such note. */
  addNoteVersion(
    noteId: Id,
    snapshot: string,
    label: string | undefined,
    limit: number,
  ): NoteVersion | undefined {
    if (!this.notes.has(noteId)) return undefined;
    const mark: NoteVersion = { id: this.newId(), at: this.timestamp(), snapshot };
    if (label) mark.label = label;
    this.transact(() => {
      let list = this.versions.get(noteId);
      if (!list) {
        list = new Y.Array<EntityMap>();
        this.versions.set(noteId, list);
      }
      const map = new Y.Map<unknown>();
      setDefined(map, mark);
      list.push([map]);
      const unnamed: number[] = [];
      list.forEach((m, i) => {
        if (m.get("label") === undefined) unnamed.push(i);
      });
      const surplus = unnamed.length - limit;
      for (let k = surplus - 1; k >= 0; k--) list.delete(unnamed[k]!, 1);
    });
    return copyValue(mark);
  }

  /** Names a mark, or makes it unnamed with an empty label; false when there is no such mark. */
  labelNoteVersion(noteId: Id, markId: Id, label: string): boolean {
    const list = this.versions.get(noteId);
    const mark = list?.toArray().find((m) => m.get("id") === markId);
    if (!mark) return false;
    this.transact(() => (label ? mark.set("label", label) : mark.delete("label")));
    return true;
  }

  // ------------------------------------------------------------------ daily reminder

  /** The daily reminder text, or the empty text. */
  dailyReminder(): string {
    const current = this.meta.get("dailyReminder");
    if (typeof current === "string") return clampDailyReminder(current);
    const legacy = this.meta.get("ostrevel");
    if (typeof legacy === "string") return clampDailyReminder(legacy);
    return "";
  }

  /** Stores the reminder (removed when blank); returns the clamped text. */
  setDailyReminder(text: string): string {
    const clamped = clampDailyReminder(text);
    this.transact(() => {
      if (clamped.trim() !== "") this.meta.set("dailyReminder", clamped);
      else this.meta.delete("dailyReminder");
      this.meta.delete("ostrevel");
    });
    return clamped;
  }

  // ------------------------------------------------------------------ tasks

  /** A copy of the task, or undefined. */
  getTask(id: Id): Task | undefined {
    return taskOps.getTask(this, id);
  }

  /** Every task, in the map's order. */
  listTasks(): Task[] {
    return taskOps.listTasks(this);
  }

  /** The direct children of a task (the roots for none), every state included, by order. */
  childTasks(parentId?: Id | null): Task[] {
    return taskOps.childTasks(this, parentId);
  }

  /** True when `ancestorId` is met walking up from the task's parent. */
  isDescendant(id: Id, ancestorId: Id): boolean {
    return taskOps.isDescendant(this, id, ancestorId);
  }

  /** Creates a task; throws a fixed English message when it would break a rule of the tree. */
  createTask(init: TaskInit = {}): Task {
    return taskOps.createTask(this, init);
  }

  /** The general edit of a task (a field given as undefined is removed). */
  updateTask(id: Id, patch: TaskPatch): void {
    taskOps.updateTask(this, id, patch);
  }

  /** Moves a task in the tree, before a sibling or last; false when refused. */
  moveTask(id: Id, parentId?: Id | null, beforeId?: Id | null, projectId?: Id | null): boolean {
    return taskOps.moveTask(this, id, parentId, beforeId, projectId);
  }

  /** Moves a branch to the end of a project's roots (or the standalone roots); false when refused. */
  moveTaskToProject(id: Id, projectId?: Id | null): boolean {
    return taskOps.moveTaskToProject(this, id, projectId);
  }

  /** Turns a plain root without children into a cycle with its iterations. */
  convertToCycle(id: Id, spec: CycleSpec): boolean {
    return cycleOps.convertToCycle(this, id, spec);
  }

  /** Renames a cycle and changes its number of iterations; false when refused. */
  updateCycle(id: Id, spec: CycleSpec): boolean {
    return cycleOps.updateCycle(this, id, spec);
  }

  /** Archives the task with everything below it. */
  archiveTask(id: Id): void {
    taskOps.archiveTask(this, id);
  }

  /** Takes the task and everything below it out of the archive. */
  unarchiveTask(id: Id): void {
    taskOps.unarchiveTask(this, id);
  }

  /** Moves the task with everything below it to the trash. */
  trashTask(id: Id): void {
    taskOps.trashTask(this, id);
  }

  /** Brings the whole branch back from the trash. */
  restoreTask(id: Id): void {
    taskOps.restoreTask(this, id);
  }

  /** Removes the branch for good and unlinks the notes that described it. */
  purgeTask(id: Id): void {
    taskOps.purgeTask(this, id);
  }

  /** One task per trashed branch. */
  trashRoots(): Task[] {
    return taskOps.trashRoots(this);
  }

  /** One task per archived branch. */
  archiveRoots(): Task[] {
    return taskOps.archiveRoots(this);
  }

  /** Purges branches trashed more than `maxAgeMs` ago; returns the purged roots' ids. */
  purgeExpiredTasks(maxAgeMs?: number): Id[] {
    return taskOps.purgeExpiredTasks(this, maxAgeMs);
  }

  /** Archives branches finished and unchanged for `maxAgeMs`; returns how many. */
  archiveCompletedBranches(maxAgeMs?: number): number {
    return taskOps.archiveCompletedBranches(this, maxAgeMs);
  }

  /** Rewrites due dates stored as moments into local days; returns how many changed. */
  migrateTaskDates(): number {
    return migrateTaskDates(this);
  }

  // ------------------------------------------------------------------ board and calendar

  /** The board cards, in map order. */
  kanbanTasks(): Task[] {
    return boardOps.kanbanTasks(this);
  }

  /** Puts a root task on the board in a column; false when it cannot go there. */
  addToBoard(id: Id, status: TaskStatus, slot?: CardPlace): boolean {
    return boardOps.addToBoard(this, id, status, slot);
  }

  /** Takes a card off the board; the task keeps its status and place. */
  removeFromBoard(id: Id): void {
    boardOps.removeFromBoard(this, id);
  }

  /** Moves a card to a column and place, renumbering that column; false for no such card. */
  moveKanbanTask(id: Id, status: TaskStatus, at?: CardPlace): boolean {
    return boardOps.moveKanbanTask(this, id, status, at);
  }

  /** The one road to a new status. */
  setTaskStatus(id: Id, status: TaskStatus): void {
    boardOps.setTaskStatus(this, id, status);
  }

  /** Done, or back to the status the task had before. */
  toggleTaskDone(id: Id): void {
    boardOps.toggleTaskDone(this, id);
  }

  /** Done and total over the live tasks below a task, at any depth. */
  taskProgress(id: Id): Progress {
    return boardOps.taskProgress(this, id);
  }

  /** Live plain tasks without live children. */
  leafTasks(): Task[] {
    return boardOps.leafTasks(this);
  }

  /** Tasks with a day that are not in the trash. */
  calendarTasks(): Task[] {
    return boardOps.calendarTasks(this);
  }

  /** The shelf of open steps without a day. */
  calendarUnscheduledTasks(): Task[] {
    return boardOps.calendarUnscheduledTasks(this);
  }

  /** Plans a task on a day at a place, renumbering that day; false when refused. */
  moveCalendarTask(id: Id, date: CalendarDate, at?: CardPlace): boolean {
    return boardOps.moveCalendarTask(this, id, date, at);
  }

  // ------------------------------------------------------------------ projects

  /** Creates a project, choosing a little-used hue when none is given. */
  createProject(init: ProjectInit = {}): Project {
    return projectOps.createProject(this, init);
  }

  /** A copy of the project, or undefined. */
  getProject(id: Id): Project | undefined {
    return projectOps.getProject(this, id);
  }

  /** Every project, trashed and archived too, by order. */
  listProjects(): Project[] {
    return projectOps.listProjects(this);
  }

  /** Edits a project: a field given as undefined is removed, a blank name is ignored. */
  updateProject(id: Id, patch: ProjectPatch): void {
    projectOps.updateProject(this, id, patch);
  }

  /** Every task of the project, at any level and in any state, by order. */
  projectTasks(id: Id): Task[] {
    return projectOps.projectTasks(this, id);
  }

  /** Done and total over the project's live tasks. */
  projectProgress(id: Id): Progress {
    return projectOps.projectProgress(this, id);
  }

  /** Moves the project and all its tasks to the trash. */
  trashProject(id: Id): void {
    projectOps.trashProject(this, id);
  }

  /** Brings the project and all its tasks back from the trash. */
  restoreProject(id: Id): void {
    projectOps.restoreProject(this, id);
  }

  /** Archives the project and all its tasks, one timestamp for all. */
  archiveProject(id: Id): void {
    projectOps.archiveProject(this, id);
  }

  /** Takes the project and all its tasks out of the archive. */
  unarchiveProject(id: Id): void {
    projectOps.unarchiveProject(this, id);
  }

  /** Removes a trashed project and its tasks for good. */
  purgeProject(id: Id): void {
    projectOps.purgeProject(this, id);
  }

  /** The live projects in sections: ungrouped first, then one per group. */
  projectSections(): ProjectSection[] {
    return projectOps.projectSections(this);
  }

  /** Stores sections as shown: order by overall position, group by section. */
  applyProjectSections(sections: readonly ProjectSection[]): void {
    projectOps.applyProjectSections(this, sections);
  }

  /** Starts a group at a project, taking it and the projects after it in its section. */
  startProjectGroup(fromId: Id, name: string): void {
    projectOps.startProjectGroup(this, fromId, name);
  }

  /** Moves a project before or after another, into that one's section. */
  moveProjectTo(id: Id, targetId: Id, position: "before" | "after"): void {
    projectOps.moveProjectTo(this, id, targetId, position);
  }

  /** Renames a group; an empty name ungroups its projects. */
  renameProjectGroup(from: string, to: string): void {
    projectOps.renameProjectGroup(this, from, to);
  }

  /** Ends a group: its projects return to the section above. */
  removeProjectGroup(group: string): void {
    projectOps.removeProjectGroup(this, group);
  }

  // ------------------------------------------------------------------ canvases

  /** Every canvas, most recently updated first. */
  listCanvases(): CanvasMeta[] {
    const out: CanvasMeta[] = [];
    for (const map of this.canvases.values()) out.push(readCanvasMeta(map));
    return out.sort((a, b) => (a.updated < b.updated ? 1 : a.updated > b.updated ? -1 : 0));
  }

  getCanvas(id: Id): CanvasMeta | undefined {
    const map = this.canvases.get(id);
    return map ? readCanvasMeta(map) : undefined;
  }

  /** Creates an empty canvas. */
  createCanvas(
    init: { id?: Id; name?: string; viewport?: CanvasViewport; created?: Timestamp } = {},
  ): CanvasMeta {
    const now = this.timestamp();
    const meta: CanvasMeta = {
      id: init.id ?? this.newId(),
      name: init.name?.trim() || DEFAULT_CANVAS_NAME,
      viewport: init.viewport ? { ...init.viewport } : { x: 0, y: 0, zoom: 1 },
      created: init.created ?? now,
      updated: now,
    };
    this.transact(() => {
      const map = new Y.Map<unknown>();
      setDefined(map, meta);
      map.set("nodes", new Y.Map());
      map.set("edges", new Y.Map());
      this.canvases.set(meta.id, map);
    });
    return copyValue(meta);
  }

  /** Renames a canvas or moves its viewport. */
  updateCanvas(id: Id, patch: { name?: string; viewport?: CanvasViewport }): void {
    const map = this.canvases.get(id);
    if (!map) return;
    this.transact(() => {
      setDefined(map, { name: patch.name, viewport: patch.viewport });
      this.touchCanvas(map);
    });
  }

  /** Deletes a canvas with its cards and arrows. */
  deleteCanvas(id: Id): void {
    if (!this.canvases.has(id)) return;
    this.transact(() => this.canvases.delete(id));
  }

  /** The canvas's cards, lowest first. */
  listCanvasNodes(canvasId: Id): CanvasNode[] {
    const nodes = this.canvasPart(canvasId, "nodes");
    if (!nodes) return [];
    const out: CanvasNode[] = [];
    for (const m of nodes.values()) out.push(readFields<CanvasNode>(m, CANVAS_NODE_FIELDS));
    return out.sort((a, b) => a.z - b.z);
  }

  /** Adds a card; a note or task already on the canvas keeps its one card. */
  addCanvasNode(canvasId: Id, init: CanvasNodeInit): CanvasNode | undefined {
    const canvas = this.canvases.get(canvasId);
    if (!canvas) return undefined;
    let result!: CanvasNode;
    this.transact(() => {
      let nodes = canvas.get("nodes");
      if (!(nodes instanceof Y.Map)) {
        nodes = new Y.Map();
        canvas.set("nodes", nodes);
      }
      const existing = this.listCanvasNodes(canvasId);
      if (init.refId !== undefined && (init.kind === "note" || init.kind === "task")) {
        const same = existing.find((n) => n.kind === init.kind && n.refId === init.refId);
        if (same) {
          result = same;
          return;
        }
      }
      const topZ = existing.reduce((max, n) => Math.max(max, n.z), 0);
      const node = {
        ...stripUndefined(init),
        id: init.id ?? this.newId(),
        kind: init.kind,
        x: init.x ?? 0,
        y: init.y ?? 0,
        w: init.w ?? (init.kind === "note" ? 300 : 280),
        h: init.h ?? 220,
        z: init.z ?? topZ + 1,
      } as CanvasNode;
      const map = new Y.Map<unknown>();
      setDefined(map, node);
      (nodes as Y.Map<EntityMap>).set(node.id, map);
      this.touchCanvas(canvas);
      result = readFields<CanvasNode>(map, CANVAS_NODE_FIELDS);
    });
    return result;
  }

  /** Sets the patch's fields that have a value on a card. */
  updateCanvasNode(canvasId: Id, nodeId: Id, patch: CanvasNodePatch): void {
    const canvas = this.canvases.get(canvasId);
    const node = this.canvasPart(canvasId, "nodes")?.get(nodeId);
    if (!canvas || !node) return;
    this.transact(() => {
      const { id: _ignored, ...fields } = patch as CanvasNodePatch & { id?: unknown };
      setDefined(node, fields);
      this.touchCanvas(canvas);
    });
  }

  /** Raises a card above every other card. */
  bringCanvasNodeToFront(canvasId: Id, nodeId: Id): void {
    const canvas = this.canvases.get(canvasId);
    const node = this.canvasPart(canvasId, "nodes")?.get(nodeId);
    if (!canvas || !node) return;
    const top = this.listCanvasNodes(canvasId).reduce((max, n) => Math.max(max, n.z), 0);
    const z = node.get("z");
    if (typeof z === "number" && z >= top) return;
    this.transact(() => {
      node.set("z", top + 1);
      this.touchCanvas(canvas);
    });
  }

  /** Removes a card, its place in groups and the arrows that touch it. */
  deleteCanvasNode(canvasId: Id, nodeId: Id): void {
    const canvas = this.canvases.get(canvasId);
    const nodes = this.canvasPart(canvasId, "nodes");
    if (!canvas || !nodes?.has(nodeId)) return;
    this.transact(() => {
      nodes.delete(nodeId);
      for (const node of nodes.values()) {
        const members = node.get("memberIds");
        if (node.get("kind") === "group" && Array.isArray(members) && members.includes(nodeId)) {
          node.set(
            "memberIds",
            members.filter((m) => m !== nodeId),
          );
        }
      }
      const edges = this.canvasPart(canvasId, "edges");
      if (edges) {
        for (const [edgeId, edge] of [...edges.entries()]) {
          if (edge.get("from") === nodeId || edge.get("to") === nodeId) edges.delete(edgeId);
        }
      }
      this.touchCanvas(canvas);
    });
  }

  /** The canvas's arrows in map order. */
  listCanvasEdges(canvasId: Id): CanvasEdge[] {
    const edges = this.canvasPart(canvasId, "edges");
    if (!edges) return [];
    const out: CanvasEdge[] = [];
    for (const m of edges.values()) out.push(readFields<CanvasEdge>(m, CANVAS_EDGE_FIELDS));
    return out;
  }

  /** Adds an arrow between two cards; an existing arrow the same way is returned instead. */
  addCanvasEdge(canvasId: Id, init: CanvasEdgeInit): CanvasEdge | undefined {
    const canvas = this.canvases.get(canvasId);
    const nodes = this.canvasPart(canvasId, "nodes");
    if (!canvas || !nodes || init.from === init.to) return undefined;
    if (!nodes.has(init.from) || !nodes.has(init.to)) return undefined;
    const same = this.listCanvasEdges(canvasId).find(
      (e) => e.from === init.from && e.to === init.to,
    );
    if (same) return same;
    const edge: CanvasEdge = {
      id: this.newId(),
      from: init.from,
      to: init.to,
      fromSide: init.fromSide ?? "auto",
      toSide: init.toSide ?? "auto",
      style: init.style ?? "solid",
      arrow: init.arrow ?? "end",
    };
    if (init.label) edge.label = init.label;
    this.transact(() => {
      let edges = canvas.get("edges");
      if (!(edges instanceof Y.Map)) {
        edges = new Y.Map();
        canvas.set("edges", edges);
      }
      const map = new Y.Map<unknown>();
      setDefined(map, edge);
      (edges as Y.Map<EntityMap>).set(edge.id, map);
      this.touchCanvas(canvas);
    });
    return copyValue(edge);
  }

  /** Removes an arrow. */
  deleteCanvasEdge(canvasId: Id, edgeId: Id): void {
    const canvas = this.canvases.get(canvasId);
    const edges = this.canvasPart(canvasId, "edges");
    if (!canvas || !edges?.has(edgeId)) return;
    this.transact(() => {
      edges.delete(edgeId);
      this.touchCanvas(canvas);
    });
  }

  /** A canvas with its cards and arrows. */
  canvasData(id: Id): CanvasData | undefined {
    const meta = this.getCanvas(id);
    if (!meta) return undefined;
    return { meta, nodes: this.listCanvasNodes(id), edges: this.listCanvasEdges(id) };
  }

  /** Every canvas with its content, most recently updated first. */
  listCanvasData(): CanvasData[] {
    return this.listCanvases().map((meta) => ({
      meta,
      nodes: this.listCanvasNodes(meta.id),
      edges: this.listCanvasEdges(meta.id),
    }));
  }

  private canvasPart(canvasId: Id, part: "nodes" | "edges"): Y.Map<EntityMap> | undefined {
    const value = this.canvases.get(canvasId)?.get(part);
    return value instanceof Y.Map ? (value as Y.Map<EntityMap>) : undefined;
  }

  private touchCanvas(canvas: EntityMap): void {
    canvas.set("updated", this.timestamp());
  }
}

// The nested `nodes` and `edges` maps are not fields, and readFields leaves them out.
function readCanvasMeta(map: EntityMap): CanvasMeta {
  return readFields<CanvasMeta>(map, CANVAS_META_FIELDS);
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

function stripUndefined<T extends object>(value: T): Partial<T> {
  return Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined)) as Partial<T>;
}
