import type { Id } from "./ids";
import type { CalendarDate } from "./localDay";
import type { Timestamp } from "./types";

export type TaskKind = "task" | "cycle" | "iteration";
export type TaskStatus = "todo" | "doing" | "done";

/** A cycle's label and its number of iterations. */
export interface CycleSpec {
  label: string;
  count: number;
}

/** One task of the two-level tree. */
export interface Task {
  id: Id;
  title: string;
  kind: TaskKind;
  status: TaskStatus;
  order: number;
  created: Timestamp;
  updated: Timestamp;
  prevStatus?: TaskStatus;
  parentId?: Id;
  projectId?: Id;
  due?: CalendarDate;
  completedAt?: Timestamp;
  cycle?: CycleSpec;
  calendarOrder?: number;
  kanbanOrder?: number;
  onBoard?: true;
  archivedAt?: Timestamp;
  deletedAt?: Timestamp;
}

/** Fields in the order records are handed out. */
export const TASK_FIELDS = [
  "id",
  "title",
  "kind",
  "status",
  "order",
  "created",
  "updated",
  "prevStatus",
  "parentId",
  "projectId",
  "due",
  "completedAt",
  "cycle",
  "calendarOrder",
  "kanbanOrder",
  "onBoard",
  "archivedAt",
  "deletedAt",
] as const satisfies readonly (keyof Task)[];

export type TaskInit = Partial<Task>;
/** A change to a task: a field given as undefined is removed. */
export type TaskPatch = { [K in Exclude<keyof Task, "id">]?: Task[K] | undefined };

/** A project that owns branches of tasks. */
export interface Project {
  id: Id;
  name: string;
  color: string;
  order: number;
  group?: string;
  archivedAt?: Timestamp;
  deletedAt?: Timestamp;
}

export const PROJECT_FIELDS = [
  "id",
  "name",
  "color",
  "order",
  "group",
  "archivedAt",
  "deletedAt",
] as const satisfies readonly (keyof Project)[];

export type ProjectInit = Partial<Project>;
/** A change to a project: a field given as undefined is removed. */
export type ProjectPatch = { [K in Exclude<keyof Project, "id">]?: Project[K] | undefined };

/** One section of the project list: an optional group and its projects in display order. */
export interface ProjectSection {
  group?: string;
  projects: Project[];
}

/** A place beside a card in a board column or a calendar day. */
export interface Slot {
  id: Id;
  position: "before" | "after";
}

/** Where a card lands: in front of a card, beside one, or (undefined) at the end. */
export type CardPlace = Id | Slot;

/** How many of some tasks are done. */
export interface Progress {
  done: number;
  total: number;
}

/** Project hues, in the order colour choice breaks no ties. */
export const PROJECT_HUES = [
  "mist-blue",
  "mist-green",
  "mist-rose",
  "mist-amber",
  "mist-lilac",
  "mist-teal",
] as const;
export type ProjectHue = (typeof PROJECT_HUES)[number];

/** Name of a project created without one. */
export const DEFAULT_PROJECT_NAME = "Project";
/** How long the trash keeps a task before it counts as expired. */
export const TASK_TRASH_MS = 30 * 24 * 60 * 60 * 1000;
/** A finished branch is archived after this long without change. */
export const COMPLETED_BRANCH_ARCHIVE_AFTER_MS = 10 * 24 * 60 * 60 * 1000;
/** The most iterations a cycle can have. */
export const MAX_CYCLE_ITERATIONS = 500;
