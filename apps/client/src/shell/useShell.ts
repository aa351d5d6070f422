import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";
import { isActiveNote, NOTE_META_FIELDS, type NoteMeta, type Task } from "@mivo/core";
import {
  readLastPlace,
  useHiddenViews,
  usePanelVisibility,
  writeLastPlace,
} from "../hooks/deviceSettings";
import type { HideablePanel } from "../hooks/deviceSettings";
import { pageSpace } from "../hooks/pageSpace";
import { useQuery } from "../hooks/useQuery";
import { activeNoteId, requestInsertBlock } from "../editor/activeSurface";
import { resolveTitleCandidates, renderTemplate } from "../notes/pageNotes";
import { publicationRemoteState, type PublicationRemoteState } from "../publish/publicationState";
import { listedNotes } from "../storage/listedNotes";
import type { StorageFailure } from "../storage/storageFailure";
import { stopSync } from "../sync/pageSync";
import { rememberTaskOrigin } from "../panels/tasks/taskOrigin";
import { markDailyReminderShown, useDailyReminderCheck } from "../panels/reminder";
import { spaceServices } from "../panels/spaces/spaceServices";
import { shellServices } from "./shellServices";
import { useReadingModeAtSamePlace } from "./useReadingModeAtSamePlace";
import {
  backStep,
  historyStep,
  initialNavigation,
  navigationReducer,
  NO_PROJECT_FOCUS,
  type MainView,
  type NavigationState,
} from "./navigation";
import { createWikiTargetOpener } from "./wikiTarget";

const UNKNOWN: PublicationRemoteState = { state: "unknown" };

/** How often the open note's publication is checked. */
export const PUBLICATION_POLL_MS = 60_000;

/** The state and operations the layouts draw from. */
export interface ShellModel {
  state: NavigationState;
  note: NoteMeta | undefined;
  effectiveView: MainView;
  narrow: boolean;
  hiddenViews: readonly string[];
  hiddenPanels: ReadonlySet<HideablePanel>;
  togglePanel: (panel: HideablePanel) => void;
  reading: boolean;
  toggleReading: () => void;
  focus: boolean;
  setFocus: (on: boolean) => void;
  publicationRemote: PublicationRemoteState;
  setPublicationRemote: (state: PublicationRemoteState) => void;
  publicationRemoved: boolean;
  set: (patch: Partial<NavigationState>) => void;
  selectNote: (id: string | null) => void;
  activateNote: (id: string | null, record: boolean) => void;
  navigateNoteHistory: (direction: "back" | "forward") => void;
  openWikiTarget: (raw: string) => void;
  changeMainView: (view: MainView) => void;
  openTaskContext: (task: Task) => void;
  openExactTask: (task: Task) => void;
  openRandomNote: () => void;
  openGlobalSearch: (query?: string) => void;
  openTemplateChooser: () => void;
  insertTemplate: (templateId: string) => void;
  showPanel: (panel: "tags" | "tasks") => void;
  /** Records today's reminder as shown for the active space and closes it. */
  dismissDailyReminder: () => void;
}

/** Where a task card leads: itself when it has live subtasks, else its parent, project or none. */
export function taskContextFocus(task: Task, tasks: readonly Task[]): string {
  const hasSubtasks = tasks.some(
    (t) => t.parentId === task.id && t.deletedAt === undefined && t.archivedAt === undefined,
  );
  if (hasSubtasks) return task.id;
  return task.parentId ?? task.projectId ?? NO_PROJECT_FOCUS;
}

/** Whether the key press is Ctrl/Cmd+K in any keyboard layout. */
export function isSearchShortcut(
  event: Pick<KeyboardEvent, "ctrlKey" | "metaKey" | "shiftKey" | "key" | "code">,
) {
  // Mod+Shift+K belongs to the editor (delete line).
  if ((!event.ctrlKey && !event.metaKey) || event.shiftKey) return false;
  return event.key === "k" || event.key === "K" || event.code === "KeyK";
}

declare global {
  interface Window {
    __mivoHandleBack?: () => boolean;
  }
}

/**
 * Whether the open note draws the same: nothing the shell shows reads its time of change, which
 * every edit and card answer moves.
 */
function sameShownNote(was: NoteMeta | undefined, now: NoteMeta | undefined): boolean {
  if (was === undefined || now === undefined) return was === now;
  return NOTE_META_FIELDS.every(
    (field) => field === "updated" || JSON.stringify(was[field]) === JSON.stringify(now[field]),
  );
}

/** `App`'s navigation state, operations and page-wide effects; they run whichever screen stands. */
export function useShell(options: {
  ready: boolean;
  pinLocked: boolean;
  narrow: boolean;
  failure: StorageFailure | null;
  /** In a floating note window, the note it shows (the shell's own `noteId` stays null there). */
  windowNoteId?: string | null;
  /** A floating note window, which never shows the daily reminder. */
  noteWindow?: boolean;
}): ShellModel {
  const { ready, pinLocked, narrow, failure, noteWindow = false } = options;
  const { createNoteWithBody, watchNoteForVersions } = shellServices.use();
  const [state, dispatch] = useReducer(navigationReducer, undefined, () =>
    initialNavigation(narrow ? readLastPlace() : null),
  );
  const { hidden: hiddenViews } = useHiddenViews();
  const panels = usePanelVisibility();
  const [focus, setFocus] = useState(false);
  const [reading, toggleReading] = useReadingModeAtSamePlace(state.noteId);
  const [publicationRemote, setPublicationRemote] = useState<PublicationRemoteState>(UNKNOWN);
  const { workspace } = pageSpace();
  const note = useQuery(
    () => (state.noteId === null ? undefined : workspace.getNote(state.noteId)),
    [state.noteId],
    { same: sameShownNote },
  );
  const effectiveView: MainView =
    state.mainView === "tasks"
      ? narrow
        ? "tasks"
        : "note"
      : (hiddenViews as readonly string[]).includes(state.mainView)
        ? "note"
        : state.mainView;

  const set = useCallback(
    (patch: Partial<NavigationState>) => dispatch({ type: "set", patch }),
    [],
  );

  const showPanel = useCallback(
    (panel: "tags" | "tasks") => {
      if (narrow) return;
      setFocus(false);
      panels.show(panel);
    },
    [narrow, panels],
  );

  const linkedTaskOf = useCallback(
    (id: string): string | null => {
      const taskId = workspace.getNote(id)?.linkedTaskId;
      return taskId !== undefined && workspace.getTask(taskId) ? taskId : null;
    },
    [workspace],
  );

  // However a note is opened, its linked task is focused and the tasks column shown.
  const revealLinkedTask = useCallback(
    (id: string | null | undefined) => {
      if (id != null && linkedTaskOf(id)) showPanel("tasks");
    },
    [linkedTaskOf, showPanel],
  );

  const activateNote = useCallback(
    (id: string | null, record: boolean) => {
      const linkedTaskId = id === null ? null : linkedTaskOf(id);
      dispatch({ type: "activate", id, record, linkedTaskId, narrow });
      revealLinkedTask(id);
    },
    [linkedTaskOf, narrow, revealLinkedTask],
  );
  const selectNote = useCallback((id: string | null) => activateNote(id, true), [activateNote]);

  // A note gone for good (deleted on another device, or a phone's last place from another space)
  // would leave a blank page with nothing to go back from: the list shows instead.
  useEffect(() => {
    if (!ready || state.noteId === null || workspace.getNote(state.noteId)) return;
    dispatch({ type: "activate", id: null, record: false });
  }, [ready, state.noteId, note, workspace]);

  // Focus shows the open note alone: with no note left (purged, or deleted elsewhere) it would
  // stand as a blank screen without a single control.
  const noteOpen = note !== undefined;
  useEffect(() => {
    if (!noteOpen) setFocus(false);
  }, [noteOpen]);

  // A note's own dialogs close with it, however it closed (gone, or the phone's Back closing the
  // note under them): left open, they would stand over the next note opened.
  const noteDialogOpen = state.versionsOpen || state.templateChooserOpen;
  useEffect(() => {
    if (state.noteId !== null || !noteDialogOpen) return;
    dispatch({ type: "set", patch: { versionsOpen: false, templateChooserOpen: false } });
  }, [state.noteId, noteDialogOpen]);

  const stacks = useRef(state);
  stacks.current = state;
  const navigateNoteHistory = useCallback(
    (direction: "back" | "forward") => {
      const openable = (id: string) => {
        const found = workspace.getNote(id);
        return found !== undefined && isActiveNote(found);
      };
      dispatch({ type: "history", direction, openable, linkedTaskOf, narrow });
      revealLinkedTask(historyStep(stacks.current, direction, openable).found);
    },
    [workspace, linkedTaskOf, narrow, revealLinkedTask],
  );

  const selectRef = useRef(selectNote);
  selectRef.current = selectNote;
  const openWikiTarget = useMemo(() => {
    const open = createWikiTargetOpener({
      resolveTitleCandidates,
      createNoteWithBody,
      noteExists: (id) => workspace.getNote(id) !== undefined,
      selectNote: (id) => selectRef.current(id),
      openChooser: (target, ids) =>
        dispatch({ type: "set", patch: { wikiChoice: { target, ids } } }),
    });
    return (raw: string) => void open(raw);
  }, [workspace, createNoteWithBody]);

  const changeMainView = useCallback((view: MainView) => dispatch({ type: "view", view }), []);

  const revealTask = useCallback(
    (focusId: string, taskId: string) => {
      // The task page unfolds from the card that asked for it.
      rememberTaskOrigin(taskId);
      set({ taskFocusId: focusId });
      if (narrow) changeMainView("tasks");
      else showPanel("tasks");
    },
    [narrow, set, changeMainView, showPanel],
  );
  const openTaskContext = useCallback(
    (task: Task) => revealTask(taskContextFocus(task, workspace.listTasks()), task.id),
    [revealTask, workspace],
  );
  const openExactTask = useCallback((task: Task) => revealTask(task.id, task.id), [revealTask]);

  const openRandomNote = useCallback(() => {
    let candidates = listedNotes(workspace).filter(isActiveNote);
    if (candidates.length === 0) return;
    if (candidates.length > 1) candidates = candidates.filter((n) => n.id !== state.noteId);
    const pick = candidates[Math.floor(Math.random() * candidates.length)];
    if (pick) selectNote(pick.id);
  }, [workspace, state.noteId, selectNote]);

  const openGlobalSearch = useCallback((query = "") => set({ globalSearch: { query } }), [set]);

  const openTemplateChooser = useCallback(() => {
    // The template goes into the editor, so reading mode is left first, at the same place.
    if (reading) toggleReading();
    set({ templateChooserOpen: true });
  }, [reading, toggleReading, set]);

  const insertTemplate = useCallback(
    (templateId: string) => {
      set({ templateChooserOpen: false });
      const template = workspace.getNote(templateId);
      if (!template) return;
      // Reading the template takes a moment: it goes into the note it was chosen for, or nowhere.
      const into = activeNoteId();
      void renderTemplate(template).then((text) => requestInsertBlock(text, into ?? undefined));
    },
    [set, workspace],
  );

  // Ctrl/Cmd+K, by code as well: under Cyrillic layouts the key gives another letter.
  useEffect(() => {
    if (!ready || pinLocked) return;
    const onKey = (event: KeyboardEvent) => {
      if (!isSearchShortcut(event)) return;
      event.preventDefault();
      openGlobalSearch("");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [ready, pinLocked, openGlobalSearch]);

  // The open note's publication, asked again every minute and whenever the window comes back.
  const slug = note?.published?.slug;
  useEffect(() => {
    setPublicationRemote(UNKNOWN);
    if (!note?.published) return;
    let current = true;
    const ask = () => {
      const meta = workspace.getNote(note.id);
      if (!meta?.published) return;
      publicationRemoteState(meta).then(
        (answer) => current && setPublicationRemote(answer),
        () => {},
      );
    };
    const onVisible = () => {
      if (document.visibilityState === "visible") ask();
    };
    ask();
    const timer = setInterval(ask, PUBLICATION_POLL_MS);
    window.addEventListener("focus", ask);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      current = false;
      clearInterval(timer);
      window.removeEventListener("focus", ask);
      document.removeEventListener("visibilitychange", onVisible);
    };
    // Edits of the note must not restart the polling: only its id and slug do.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [note?.id, slug]);

  // Automatic version marks of the open note, only once its store is open.
  const watchedNoteId = options.windowNoteId ?? state.noteId;
  useEffect(() => {
    if (!ready || watchedNoteId === null) return;
    if (!workspace.getNote(watchedNoteId)) return;
    return watchNoteForVersions(watchedNoteId);
  }, [ready, watchedNoteId, workspace, watchNoteForVersions]);

  // The phone resumes where it was left; the desktop neither reads nor writes this.
  useEffect(() => {
    if (narrow) writeLastPlace({ noteId: state.noteId, view: state.mainView });
  }, [narrow, state.noteId, state.mainView]);

  // Remote updates must stop changing a document that can no longer be saved.
  const stopped = useRef(false);
  useEffect(() => {
    if (failure && !stopped.current) {
      stopped.current = true;
      stopSync();
    }
  }, [failure]);

  // The space this page opened: another tab's switch changes the registry's active one.
  const { spaceId } = spaceServices.use();
  const dismissDailyReminder = useCallback(() => {
    markDailyReminderShown(spaceId);
    set({ dailyReminderOpen: false });
  }, [set, spaceId]);
  useDailyReminderCheck(spaceId, ready && !pinLocked && !noteWindow, () =>
    set({ dailyReminderOpen: true }),
  );

  // Set on every render, so the host's Back always sees the current state.
  useEffect(() => {
    window.__mivoHandleBack = () => {
      // Back dismisses the reminder as its button does, so the day is recorded.
      if (narrow && state.dailyReminderOpen) {
        dismissDailyReminder();
        return true;
      }
      const focused = state.taskFocusId === null ? undefined : workspace.getTask(state.taskFocusId);
      const patch = backStep(state, {
        narrow,
        effectiveView,
        focusParent: focused?.parentId ?? null,
      });
      if (!patch) return false;
      dispatch({ type: "set", patch });
      return true;
    };
  });
  useEffect(() => () => void delete window.__mivoHandleBack, []);

  return {
    state,
    note,
    effectiveView,
    narrow,
    hiddenViews,
    hiddenPanels: panels.hidden,
    togglePanel: panels.toggle,
    reading,
    toggleReading,
    focus,
    setFocus,
    publicationRemote,
    setPublicationRemote,
    publicationRemoved: Boolean(note?.published) && publicationRemote.state === "removed",
    set,
    selectNote,
    activateNote,
    navigateNoteHistory,
    openWikiTarget,
    changeMainView,
    openTaskContext,
    openExactTask,
    openRandomNote,
    openGlobalSearch,
    openTemplateChooser,
    insertTemplate,
    showPanel,
    dismissDailyReminder,
  };
}
