import { ALL_NOTES, type NoteFilter } from "@mivo/core";
import { NO_PROJECT_FOCUS, type TaskShelfKind } from "../panels/tasks/taskFocus";

/** The scenes in their one order for the whole application. */
export const MAIN_VIEWS = ["note", "tasks", "calendar", "kanban", "canvas", "cards"] as const;

/** One scene of the shell. */
export type MainView = (typeof MAIN_VIEWS)[number];

export { NO_PROJECT_FOCUS, type TaskShelfKind };

/** What the shell's views share: the open note and its history, the scene and every open dialog. */
export interface NavigationState {
  noteId: string | null;
  back: readonly string[];
  forward: readonly string[];
  taskFocusId: string | null;
  taskShelf: TaskShelfKind | null;
  noteFilter: NoteFilter;
  tab: "tags" | "notes";
  mainView: MainView;
  showOutline: boolean;
  publishOpen: boolean;
  versionsOpen: boolean;
  templateChooserOpen: boolean;
  settingsOpen: boolean;
  mobileActionsOpen: boolean;
  mobileMoreOpen: boolean;
  tabletTasks: boolean;
  settingsSection: string | null;
  canvasId: string | null;
  reviewDeck: { id: string; at: number } | null;
  wikiChoice: { target: string; ids: readonly string[] } | null;
  globalSearch: { query: string } | null;
  dailyReminderOpen: boolean;
  localOnly: boolean;
}

/** The state at the start of a page; a narrow layout may resume its last place. */
export function initialNavigation(
  place: { noteId: string | null; view: string } | null = null,
): NavigationState {
  const view = place && (MAIN_VIEWS as readonly string[]).includes(place.view);
  return {
    noteId: place?.noteId ?? null,
    back: [],
    forward: [],
    taskFocusId: null,
    taskShelf: null,
    noteFilter: ALL_NOTES,
    tab: "notes",
    mainView: view ? (place!.view as MainView) : "note",
    showOutline: false,
    publishOpen: false,
    versionsOpen: false,
    templateChooserOpen: false,
    settingsOpen: false,
    mobileActionsOpen: false,
    mobileMoreOpen: false,
    tabletTasks: false,
    settingsSection: null,
    canvasId: null,
    reviewDeck: null,
    wikiChoice: null,
    globalSearch: null,
    dailyReminderOpen: false,
    localOnly: false,
  };
}

/** A change of the navigation state. */
export type NavigationAction =
  | {
      type: "activate";
      id: string | null;
      record: boolean;
      /** The note's linked task when it exists, focused in the tasks panel. */
      linkedTaskId?: string | null;
      narrow?: boolean;
    }
  | {
      type: "history";
      direction: "back" | "forward";
      /** Whether an entry names a note that exists and is active. */
      openable: (id: string) => boolean;
      linkedTaskOf?: (id: string) => string | null;
      narrow?: boolean;
    }
  | { type: "view"; view: MainView }
  | { type: "set"; patch: Partial<NavigationState> };

function open(
  state: NavigationState,
  id: string | null,
  linkedTaskId: string | null | undefined,
  narrow: boolean | undefined,
): NavigationState {
  const next: NavigationState = {
    ...state,
    wikiChoice: null,
    mobileActionsOpen: false,
    showOutline: false,
    publishOpen: false,
    noteId: id,
  };
  if (id !== null) {
    next.mainView = "note";
    if (linkedTaskId) next.taskFocusId = linkedTaskId;
    if (narrow) next.tab = "notes";
  }
  return next;
}

/** Where Back or Forward goes: the nearest openable entry, and that stack without it and the stale entries above it. */
export function historyStep(
  state: Pick<NavigationState, "back" | "forward">,
  direction: "back" | "forward",
  openable: (id: string) => boolean,
): { found: string | undefined; source: string[] } {
  const source = [...(direction === "back" ? state.back : state.forward)];
  while (source.length > 0) {
    const candidate = source.pop()!;
    if (openable(candidate)) return { found: candidate, source };
  }
  return { found: undefined, source };
}

/** The shell's navigation reducer: opening notes, walking their history and changing scenes. */
export function navigationReducer(
  state: NavigationState,
  action: NavigationAction,
): NavigationState {
  switch (action.type) {
    case "activate": {
      let { back, forward } = state;
      if (action.record && action.id !== state.noteId) {
        back = state.noteId === null ? back : [...back, state.noteId];
        forward = [];
      }
      return open({ ...state, back, forward }, action.id, action.linkedTaskId, action.narrow);
    }
    case "history": {
      const { found, source } = historyStep(state, action.direction, action.openable);
      const destination = [...(action.direction === "back" ? state.forward : state.back)];
      if (found === undefined) {
        // Stale entries are dropped; the buttons follow the emptied stack.
        return action.direction === "back"
          ? { ...state, back: source }
          : { ...state, forward: source };
      }
      if (state.noteId !== null) destination.push(state.noteId);
      const stacks =
        action.direction === "back"
          ? { back: source, forward: destination }
          : { back: destination, forward: source };
      return open(
        { ...state, ...stacks },
        found,
        action.linkedTaskOf?.(found) ?? null,
        action.narrow,
      );
    }
    case "view":
      return {
        ...state,
        mainView: action.view,
        tab: "notes",
        mobileActionsOpen: false,
        showOutline: false,
      };
    case "set":
      return { ...state, ...action.patch };
  }
}

/** What the phone's Back closes, given the derived values the state alone does not hold. */
export interface BackContext {
  narrow: boolean;
  effectiveView: MainView;
  /** The parent of the focused task, or null for a project page, the no-project page or a root. */
  focusParent: string | null;
}

/**
 * The one layer the phone's Back closes: the patch to apply, or null when nothing is open and the
 * host may leave the application.
 */
export function backStep(
  state: NavigationState,
  context: BackContext,
): Partial<NavigationState> | null {
  if (!context.narrow) return null;
  if (state.dailyReminderOpen) return { dailyReminderOpen: false };
  if (state.settingsOpen) {
    return state.settingsSection !== null ? { settingsSection: null } : { settingsOpen: false };
  }
  if (state.globalSearch) return { globalSearch: null };
  if (state.wikiChoice) return { wikiChoice: null };
  if (state.mobileActionsOpen) return { mobileActionsOpen: false };
  // Left open, the sheet would stand over the scene Back goes to, and the next Back leave the app.
  if (state.mobileMoreOpen) return { mobileMoreOpen: false };
  if (state.showOutline) return { showOutline: false };
  if (state.tab === "tags") return { tab: "notes" };
  if (context.effectiveView === "note" && state.noteId !== null) return { noteId: null };
  if (context.effectiveView === "tasks" && state.taskShelf !== null) return { taskShelf: null };
  if (context.effectiveView === "tasks" && state.taskFocusId !== null) {
    return { taskFocusId: context.focusParent };
  }
  if (context.effectiveView !== "note") return { mainView: "note", tab: "notes" };
  return null;
}
