import type { Id } from "./ids";
import { installTaskGraphRepair } from "./taskGraph";
import { installReplacementCarry, type BodyReplacedListener } from "./replacedEntries";
import { SpaceState, type WorkspaceOptions } from "./spaceState";
import * as schema from "./schema";
import * as noteOps from "./notes";
import * as pinOps from "./notePins";
import * as tagOps from "./tags";
import * as markOps from "./versionMarks";
import * as reminderOps from "./dailyReminder";
import * as taskOps from "./tasks";
import * as cycleOps from "./cycles";
import * as boardOps from "./board";
import * as projectOps from "./projects";
import * as canvasOps from "./canvases";
import type { CalendarDate } from "./localDay";
import type {
  CardPlace,
  CycleSpec,
  ProjectInit,
  ProjectPatch,
  ProjectSection,
  TaskInit,
  TaskPatch,
  TaskStatus,
} from "./taskTypes";
import type {
  CanvasEdgeInit,
  CanvasNodeInit,
  CanvasNodePatch,
  CanvasViewport,
  NoteInit,
  NoteMeta,
  NotePatch,
  ReservedTagKind,
  Timestamp,
} from "./types";

/**
 * One space: the root document with every note, task, project and canvas, and one sub-document per
 * note body. Records handed out are copies; every write is one transaction with origin "local".
 * The operations live in a module per concept, each documented there; this is the one face
 * callers use, a field a name that hands the call on, so that the face stays a short index.
 */
export class Workspace extends SpaceState {
  private readonly removeTaskRepair: () => void;
  private readonly removeCarry: () => void;
  private readonly removeCycleRepair: () => void;
  private readonly bodyListeners = new Set<BodyReplacedListener>();

  constructor(spaceId: string = "default", options: WorkspaceOptions = {}) {
    super(spaceId, options);
    this.removeTaskRepair = installTaskGraphRepair(this);
    this.removeCarry = installReplacementCarry(this, this.bodyListeners);
    this.removeCycleRepair = cycleOps.installCycleRepair(this);
  }

  /** Ends the document. */
  destroy(): void {
    this.removeTaskRepair();
    this.removeCarry();
    this.removeCycleRepair();
    this.doc.destroy();
  }

  /**
   * Calls `listener` when a merge or an import puts another sub-document in a note's body entry;
   * the previous one's state is carried into it right after. Returns the removal.
   */
  onBodyReplaced(listener: BodyReplacedListener): () => void {
    this.bodyListeners.add(listener);
    return () => this.bodyListeners.delete(listener);
  }

  // schema: schema.ts -----------------------------------------------------------------------------

  get schemaVersion(): number {
    return schema.schemaVersion(this);
  }
  readonly runMigrations = () => schema.runMigrations(this);
  readonly migrateTaskDates = () => schema.migrateTaskDates(this);

  // notes: notes.ts -------------------------------------------------------------------------------

  readonly createNote = (init?: NoteInit) => noteOps.createNote(this, init);
  readonly getNote = (id: Id) => noteOps.getNote(this, id);
  readonly listNotes = () => noteOps.listNotes(this);
  readonly updateNote = (id: Id, patch: NotePatch) => noteOps.updateNote(this, id, patch);
  readonly noteBody = (id: Id) => noteOps.noteBody(this, id);
  readonly noteText = (id: Id) => noteOps.noteText(this, id);
  readonly setNoteOpenAtEnd = (id: Id, on: boolean) => noteOps.setNoteOpenAtEnd(this, id, on);
  readonly setNoteTypewriter = (id: Id, on: boolean) => noteOps.setNoteTypewriter(this, id, on);
  readonly archiveNote = (id: Id) => noteOps.archiveNote(this, id);
  readonly unarchiveNote = (id: Id) => noteOps.unarchiveNote(this, id);
  readonly trashNote = (id: Id) => noteOps.trashNote(this, id);
  readonly restoreNote = (id: Id) => noteOps.restoreNote(this, id);
  readonly purgeNote = (id: Id) => noteOps.purgeNote(this, id);
  readonly expiredNotes = (maxAgeMs?: number) => noteOps.expiredNotes(this, maxAgeMs);
  readonly purgeExpiredNotes = (maxAgeMs?: number, keep?: ReadonlySet<Id>) =>
    noteOps.purgeExpiredNotes(this, maxAgeMs, keep);

  // pins: notePins.ts -----------------------------------------------------------------------------

  readonly pinnedNotes = () => pinOps.pinnedNotes(this);
  readonly pinNote = (id: Id) => pinOps.pinNote(this, id);
  readonly unpinNote = (id: Id) => pinOps.unpinNote(this, id);
  readonly movePinnedNote = (id: Id, beforeId?: Id | null) =>
    pinOps.movePinnedNote(this, id, beforeId);

  // tags: tags.ts ---------------------------------------------------------------------------------

  readonly renameTagPath = (from: string, to: string) => tagOps.renameTagPath(this, from, to);
  readonly removeTagPath = (path: string) => tagOps.removeTagPath(this, path);
  readonly reservedTag = (kind: ReservedTagKind) => tagOps.reservedTag(this, kind);
  readonly isReservedTag = (path: string) => tagOps.isReservedTag(this, path);
  readonly renameReservedTag = (kind: ReservedTagKind, name: string) =>
    tagOps.renameReservedTag(this, kind, name);
  readonly isDeckNote = (note: Pick<NoteMeta, "tags">) => tagOps.isDeckNote(this, note);
  readonly setNoteDeck = (id: Id, on: boolean) => tagOps.setNoteDeck(this, id, on);
  readonly deckNotes = (notes?: readonly NoteMeta[]) => tagOps.deckNotes(this, notes);
  readonly templateNotes = () => tagOps.templateNotes(this);

  // version marks: versionMarks.ts ----------------------------------------------------------------

  readonly noteVersions = (noteId: Id) => markOps.noteVersions(this, noteId);
  readonly addNoteVersion = (
    noteId: Id,
    snapshot: string,
    label: string | undefined,
    limit: number,
  ) => markOps.addNoteVersion(this, noteId, snapshot, label, limit);
  readonly labelNoteVersion = (noteId: Id, markId: Id, label: string) =>
    markOps.labelNoteVersion(this, noteId, markId, label);

  // daily reminder: dailyReminder.ts --------------------------------------------------------------

  readonly dailyReminder = () => reminderOps.dailyReminder(this);
  readonly setDailyReminder = (text: string) => reminderOps.setDailyReminder(this, text);

  // tasks: tasks.ts, cycles.ts --------------------------------------------------------------------

  readonly getTask = (id: Id) => taskOps.getTask(this, id);
  readonly listTasks = () => taskOps.listTasks(this);
  readonly childTasks = (parentId?: Id | null) => taskOps.childTasks(this, parentId);
  readonly isDescendant = (id: Id, ancestorId: Id) => taskOps.isDescendant(this, id, ancestorId);
  readonly createTask = (init?: TaskInit) => taskOps.createTask(this, init);
  readonly updateTask = (id: Id, patch: TaskPatch) => taskOps.updateTask(this, id, patch);
  readonly moveTask = (id: Id, parentId?: Id | null, beforeId?: Id | null, projectId?: Id | null) =>
    taskOps.moveTask(this, id, parentId, beforeId, projectId);
  readonly moveTaskToProject = (id: Id, projectId?: Id | null) =>
    taskOps.moveTaskToProject(this, id, projectId);
  readonly convertToCycle = (id: Id, spec: CycleSpec) => cycleOps.convertToCycle(this, id, spec);
  readonly updateCycle = (id: Id, spec: CycleSpec) => cycleOps.updateCycle(this, id, spec);
  readonly archiveTask = (id: Id) => taskOps.archiveTask(this, id);
  readonly unarchiveTask = (id: Id) => taskOps.unarchiveTask(this, id);
  readonly trashTask = (id: Id) => taskOps.trashTask(this, id);
  readonly restoreTask = (id: Id) => taskOps.restoreTask(this, id);
  readonly purgeTask = (id: Id) => taskOps.purgeTask(this, id);
  readonly trashRoots = () => taskOps.trashRoots(this);
  readonly archiveRoots = () => taskOps.archiveRoots(this);
  readonly purgeExpiredTasks = (maxAgeMs?: number, keep?: ReadonlySet<Id>) =>
    taskOps.purgeExpiredTasks(this, maxAgeMs, keep);
  readonly archiveCompletedBranches = (maxAgeMs?: number) =>
    taskOps.archiveCompletedBranches(this, maxAgeMs);

  // board and calendar: board.ts ------------------------------------------------------------------

  readonly kanbanTasks = () => boardOps.kanbanTasks(this);
  readonly addToBoard = (id: Id, status: TaskStatus, slot?: CardPlace) =>
    boardOps.addToBoard(this, id, status, slot);
  readonly removeFromBoard = (id: Id) => boardOps.removeFromBoard(this, id);
  readonly moveKanbanTask = (id: Id, status: TaskStatus, at?: CardPlace) =>
    boardOps.moveKanbanTask(this, id, status, at);
  readonly setTaskStatus = (id: Id, status: TaskStatus) => boardOps.setTaskStatus(this, id, status);
  readonly toggleTaskDone = (id: Id) => boardOps.toggleTaskDone(this, id);
  readonly taskProgress = (id: Id) => boardOps.taskProgress(this, id);
  readonly leafTasks = () => boardOps.leafTasks(this);
  readonly calendarTasks = () => boardOps.calendarTasks(this);
  readonly calendarUnscheduledTasks = () => boardOps.calendarUnscheduledTasks(this);
  readonly moveCalendarTask = (id: Id, date: CalendarDate, at?: CardPlace) =>
    boardOps.moveCalendarTask(this, id, date, at);

  // projects: projects.ts -------------------------------------------------------------------------

  readonly createProject = (init?: ProjectInit) => projectOps.createProject(this, init);
  readonly getProject = (id: Id) => projectOps.getProject(this, id);
  readonly listProjects = () => projectOps.listProjects(this);
  readonly updateProject = (id: Id, patch: ProjectPatch) =>
    projectOps.updateProject(this, id, patch);
  readonly projectTasks = (id: Id) => projectOps.projectTasks(this, id);
  readonly projectProgress = (id: Id) => projectOps.projectProgress(this, id);
  readonly trashProject = (id: Id) => projectOps.trashProject(this, id);
  readonly restoreProject = (id: Id) => projectOps.restoreProject(this, id);
  readonly archiveProject = (id: Id) => projectOps.archiveProject(this, id);
  readonly unarchiveProject = (id: Id) => projectOps.unarchiveProject(this, id);
  readonly purgeProject = (id: Id) => projectOps.purgeProject(this, id);
  readonly projectSections = () => projectOps.projectSections(this);
  readonly applyProjectSections = (sections: readonly ProjectSection[]) =>
    projectOps.applyProjectSections(this, sections);
  readonly startProjectGroup = (fromId: Id, name: string) =>
    projectOps.startProjectGroup(this, fromId, name);
  readonly moveProjectTo = (id: Id, targetId: Id, position: "before" | "after") =>
    projectOps.moveProjectTo(this, id, targetId, position);
  readonly renameProjectGroup = (from: string, to: string) =>
    projectOps.renameProjectGroup(this, from, to);
  readonly removeProjectGroup = (group: string) => projectOps.removeProjectGroup(this, group);

  // canvases: canvases.ts -------------------------------------------------------------------------

  readonly listCanvases = () => canvasOps.listCanvases(this);
  readonly getCanvas = (id: Id) => canvasOps.getCanvas(this, id);
  readonly createCanvas = (init?: {
    id?: Id;
    name?: string;
    viewport?: CanvasViewport;
    created?: Timestamp;
  }) => canvasOps.createCanvas(this, init);
  readonly updateCanvas = (id: Id, patch: { name?: string; viewport?: CanvasViewport }) =>
    canvasOps.updateCanvas(this, id, patch);
  readonly deleteCanvas = (id: Id) => canvasOps.deleteCanvas(this, id);
  readonly listCanvasNodes = (canvasId: Id) => canvasOps.listCanvasNodes(this, canvasId);
  readonly addCanvasNode = (canvasId: Id, init: CanvasNodeInit) =>
    canvasOps.addCanvasNode(this, canvasId, init);
  readonly updateCanvasNode = (canvasId: Id, nodeId: Id, patch: CanvasNodePatch) =>
    canvasOps.updateCanvasNode(this, canvasId, nodeId, patch);
  readonly bringCanvasNodeToFront = (canvasId: Id, nodeId: Id) =>
    canvasOps.bringCanvasNodeToFront(this, canvasId, nodeId);
  readonly deleteCanvasNode = (canvasId: Id, nodeId: Id) =>
    canvasOps.deleteCanvasNode(this, canvasId, nodeId);
  readonly listCanvasEdges = (canvasId: Id) => canvasOps.listCanvasEdges(this, canvasId);
  readonly addCanvasEdge = (canvasId: Id, init: CanvasEdgeInit) =>
    canvasOps.addCanvasEdge(this, canvasId, init);
  readonly deleteCanvasEdge = (canvasId: Id, edgeId: Id) =>
    canvasOps.deleteCanvasEdge(this, canvasId, edgeId);
  readonly canvasData = (id: Id) => canvasOps.canvasData(this, id);
  readonly listCanvasData = () => canvasOps.listCanvasData(this);
}
