import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { requestBulletList, requestTaskCheckbox } from "../editor/activeSurface";
import type { LayoutClass } from "../hooks/layout";
import { pageSpace } from "../hooks/pageSpace";
import { tr } from "../i18n";
import { TagsPanel } from "../panels/library/TagsPanel";
import { NotesPanel } from "../panels/notes/NotesPanel";
import { SpaceSwitcher } from "../panels/spaces/SpaceSwitcher";
import { MoreDotsIcon, OutlineIcon } from "../ui/icons";
import { openOnPress } from "../ui/PointerMenu";
import { EditorPane } from "./DesktopLayout";
import { MobileCreateButton } from "./MobileCreateButton";
import { MobileMoreSheet } from "./MobileMoreSheet";
import { MobileNavigation } from "./MobileNavigation";
import { MobileNoteActions } from "./MobileNoteActions";
import { MobileScenePager, type PagerScene } from "./MobileScenePager";
import { MobileScreenHead } from "../ui/MobileScreenHead";
import { MobileSearchButton } from "./MobileSearchButton";
import { moreViews as moreViewsOf, pagerViews, MoreViewIcon } from "./mobileViews";
import type { MainView } from "./navigation";
import { ReadingModeButton } from "./NoteTools";
import { ShellOverlays } from "./ShellOverlays";
import { TasksPanel } from "../panels/tasks/TasksPanel";
import { CalendarPanel, CanvasPanel, CardsPanel, KanbanPanel } from "./lazyViews";
import { OutlinePanel } from "../panels/OutlinePanel";
import { shellServices } from "./shellServices";
import { SceneSlot, SyncBadge } from "./slots";
import { useEdgeSwipeBack } from "./useEdgeSwipeBack";
import { useHorizontalSwipe } from "./useHorizontalSwipe";
import type { ShellModel } from "./useShell";
import "./narrow.css";

/** How long the Library drawer stays drawn while it slides out. */
export const DRAWER_CLOSE_MS = 200;
const DRAWER_SWIPE_CLOSE_PX = -48;

/** Home of the notes: the list, with no note open and no task focus. */
export function showMobileNotes(shell: ShellModel): void {
  shell.set({ noteId: null, taskFocusId: null, tab: "notes" });
  shell.changeMainView("note");
}

/** Home of the tasks: the tree's root, never the task page left open before. */
export function showMobileTasks(shell: ShellModel): void {
  shell.set({ taskFocusId: null, taskShelf: null });
  shell.changeMainView("tasks");
}

// The Library drawer keeps drawing for its slide-out; a second close while one runs is ignored.
function useDrawerClose(shell: ShellModel): [boolean, () => void] {
  const [closing, setClosing] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const close = useCallback(() => {
    if (timer.current !== undefined) return;
    setClosing(true);
    timer.current = setTimeout(() => {
      timer.current = undefined;
      setClosing(false);
      shell.set({ tab: "notes" });
    }, DRAWER_CLOSE_MS);
  }, [shell]);
  useEffect(() => () => clearTimeout(timer.current), []);
  return [closing, close];
}

/** The narrow shell: one scene at a time on a phone, list and note side by side on a tablet. */
export function NarrowLayout({
  shell,
  layout,
  keyboardOpen,
  inert,
}: {
  shell: ShellModel;
  layout: Exclude<LayoutClass, "expanded">;
  keyboardOpen: boolean;
  inert?: boolean;
}) {
  const { state, note, effectiveView, set } = shell;
  const { workspace } = pageSpace();
  const twoPane = layout === "short" || layout === "tall";
  const landscape = layout === "short";
  const libraryOut = state.tab === "tags";
  const detailOpen =
    !twoPane &&
    ((effectiveView === "note" && state.noteId !== null) ||
      (effectiveView === "tasks" && state.taskFocusId !== null));
  const pages = pagerViews(shell.hiddenViews);
  const pagerExists =
    !landscape &&
    (twoPane || (state.noteId === null && state.taskFocusId === null)) &&
    state.taskShelf === null;
  const more = moreViewsOf(shell.hiddenViews);
  const searchOpen = state.globalSearch !== null;
  const [drawerClosing, closeDrawer] = useDrawerClose(shell);
  const [drawer, setDrawer] = useState<HTMLElement | null>(null);
  const drawerOut = libraryOut && !landscape;

  useHorizontalSwipe(drawer, {
    enabled: drawerOut,
    onEnd: (offset) => {
      if (offset <= DRAWER_SWIPE_CLOSE_PX) closeDrawer();
    },
  });
  useEdgeSwipeBack(detailOpen, () => void window.__mivoHandleBack?.());

  const chooseFilter = (noteFilter: typeof state.noteFilter) => {
    set({ noteFilter });
    if (landscape) set({ tab: "notes" });
    else closeDrawer();
  };
  const randomNote = () => {
    shell.openRandomNote();
    if (landscape) set({ tab: "notes" });
    else closeDrawer();
  };
  const library = (
    <TagsPanel
      selected={state.noteFilter}
      onSelect={chooseFilter}
      onRandomNote={randomNote}
      onHide={() => (landscape ? set({ tab: "notes" }) : closeDrawer())}
      syncBadge={<SyncBadge onOpenSettings={() => set({ settingsOpen: true })} />}
      renderSwitcher={(actions) => <SpaceSwitcher actions={actions} />}
    />
  );

  const createNote = () => {
    const filter = state.noteFilter;
    const created = workspace.createNote(filter.kind === "tag" ? { tags: [filter.path] } : {});
    shell.selectNote(created.id);
  };

  const notesList = (
    <aside className="panel panel-notes mobile-notes">
      <NotesPanel
        selectedId={state.noteId}
        onSelect={shell.selectNote}
        filter={state.noteFilter}
        onOpenGlobalSearch={shell.openGlobalSearch}
        mobile
        createInHead={twoPane}
        onOpenLibrary={() => set({ tab: "tags" })}
      />
    </aside>
  );

  const sideSlot = (): ReactNode => {
    if (!twoPane || !note) return null;
    if (state.showOutline) {
      return (
        <aside className="panel panel-tasks panel-outline-slot tablet-slot">
          <OutlinePanel noteId={note.id} onClose={() => set({ showOutline: false })} />
        </aside>
      );
    }
    if (state.tabletTasks) {
      return (
        <div className="tablet-slot tablet-tasks">
          <MobileScreenHead
            title={tr("tasks")}
            actions={
              <button
                type="button"
                className="icon-button"
                title={tr("hide")}
                aria-label={tr("hide")}
                onClick={() => set({ tabletTasks: false })}
              >
                ×
              </button>
            }
          />
          {tasksPanel(false)}
        </div>
      );
    }
    return null;
  };

  // The phone's tasks: the panel in its phone form, its fold toggle in its own screen head.
  const tasksPanel = (screenHead: boolean) => (
    <TasksPanel
      focusId={state.taskFocusId}
      onFocus={(taskFocusId) => set({ taskFocusId })}
      shelf={state.taskShelf}
      onShelf={(taskShelf) => set({ taskShelf })}
      selectedNoteId={state.noteId}
      mobile
      screenHead={screenHead}
      keyboardOpen={keyboardOpen}
    />
  );

  const notePage = <NarrowNotePage shell={shell} layout={layout} />;

  const notesScene = (): ReactNode => {
    if (layout === "compact") return note || state.noteId !== null ? notePage : notesList;
    const slot = sideSlot();
    const first =
      landscape && libraryOut ? (
        <aside className="panel panel-tags mobile-library-column">{library}</aside>
      ) : (
        notesList
      );
    return (
      <div className="mobile-split">
        {layout === "tall" ? (slot ?? first) : first}
        {notePage}
        {landscape && slot}
      </div>
    );
  };

  const sceneOf = (view: MainView): ReactNode => {
    switch (view) {
      case "note":
        return notesScene();
      case "tasks":
        return <div className="panel panel-scene mobile-tasks-scene">{tasksPanel(true)}</div>;
      case "canvas":
        return (
          <div className="panel panel-scene">
            <CanvasPanel
              canvasId={state.canvasId}
              onSelectCanvas={(canvasId) => set({ canvasId })}
              onOpenNote={shell.selectNote}
              onOpenTask={shell.openExactTask}
              onOpenWikiLink={shell.openWikiTarget}
            />
          </div>
        );
      case "calendar":
        return (
          <div className="panel panel-scene">
            <CalendarPanel onOpenTask={shell.openTaskContext} />
          </div>
        );
      case "kanban":
        return (
          <div className="panel panel-scene">
            <KanbanPanel onOpenTask={shell.openTaskContext} />
          </div>
        );
      case "cards":
        return (
          <div className="panel panel-scene">
            <CardsPanel
              onOpenNote={(id) => {
                shell.selectNote(id);
                shell.changeMainView("note");
              }}
              openDeck={shell.state.reviewDeck}
            />
          </div>
        );
      default:
        return <SceneSlot view={view} />;
    }
  };

  const scenes: PagerScene[] = pages.map((view) => ({ key: view, render: () => sceneOf(view) }));
  const pageIndex = Math.max(0, pages.indexOf(effectiveView));

  const classes = ["app", "app-narrow", `app-layout-${layout}`, `app-scene-${effectiveView}`];
  if (landscape) classes.push("app-landscape");
  if (twoPane) classes.push("app-mobile-two-pane");
  if (keyboardOpen) classes.push("app-keyboard-open");
  if (detailOpen) classes.push("app-mobile-detail");

  const toggleMore = () => set({ mobileMoreOpen: !state.mobileMoreOpen });

  return (
    <div className={classes.join(" ")} data-testid="app" inert={inert}>
      {drawerOut && (
        <div
          className={`mobile-drawer-backdrop${drawerClosing ? " mobile-drawer-closing" : ""}`}
          onPointerDown={(e) => {
            if (e.target === e.currentTarget) closeDrawer();
          }}
        >
          <aside
            ref={setDrawer}
            className={`mobile-drawer panel panel-tags${drawerClosing ? " mobile-drawer-closing" : ""}`}
          >
            {library}
          </aside>
        </div>
      )}
      {pagerExists ? (
        <MobileScenePager
          index={pageIndex}
          scenes={scenes}
          onChange={(i) => {
            const view = pages[i];
            if (view) shell.changeMainView(view);
          }}
          onPullAtStart={() => set({ tab: "tags" })}
        />
      ) : effectiveView === "note" && layout === "compact" ? (
        notesScene()
      ) : (
        <div className="mobile-scene" key={effectiveView} data-scene={effectiveView}>
          {sceneOf(effectiveView)}
        </div>
      )}
      <MobileSearchButton
        hidden={keyboardOpen || searchOpen || twoPane}
        onPress={() => shell.openGlobalSearch()}
      />
      <MobileCreateButton
        label={tr("new-note")}
        hidden={keyboardOpen || detailOpen || searchOpen || effectiveView !== "note" || twoPane}
        onPress={createNote}
      />
      <MobileNavigation
        view={effectiveView}
        hidden={keyboardOpen}
        calendarEnabled={!shell.hiddenViews.includes("calendar")}
        moreViews={more}
        moreOpen={state.mobileMoreOpen}
        expanded={twoPane}
        libraryOpen={libraryOut}
        onNotes={() => showMobileNotes(shell)}
        onTasks={() => showMobileTasks(shell)}
        onCalendar={() => shell.changeMainView("calendar")}
        onMore={toggleMore}
        onView={shell.changeMainView}
        onSearch={twoPane ? () => shell.openGlobalSearch() : undefined}
        onLibrary={
          landscape
            ? () => {
                if (libraryOut) set({ tab: "notes" });
                else {
                  shell.changeMainView("note");
                  set({ tab: "tags" });
                }
              }
            : undefined
        }
        onSettings={landscape ? () => set({ settingsOpen: true }) : undefined}
      />
      {state.mobileMoreOpen && !twoPane && (
        <MobileMoreSheet
          views={more}
          current={effectiveView}
          onChoose={shell.changeMainView}
          onClose={() => set({ mobileMoreOpen: false })}
        />
      )}
      <ShellOverlays shell={shell} />
    </div>
  );
}

/** The note page of the narrow layouts: its header, its actions menu, the editor. */
function NarrowNotePage({
  shell,
  layout,
}: {
  shell: ShellModel;
  layout: Exclude<LayoutClass, "expanded">;
}) {
  const { state, note, set } = shell;
  const { workspace } = pageSpace();
  const { purgeNoteCompletely } = shellServices.use();
  const twoPane = layout !== "compact";
  const [outlineDrawer, setOutlineDrawer] = useState(false);
  if (!note) return <EditorPane shell={shell} />;
  const trashed = note.deletedAt !== undefined;
  const deck = workspace.isDeckNote(note);

  // Line actions need the editor: in reading mode it is mounted first and applies the request.
  const lineAction = (request: (noteId?: string) => boolean) => () => {
    if (!request(note.id) && shell.reading) shell.toggleReading();
  };

  const head = (
    <>
      <div className="mobile-note-head">
        {layout === "compact" && (
          <button
            type="button"
            className="icon-button mobile-back"
            title={tr("back-to-list")}
            aria-label={tr("back-to-notes")}
            onClick={() => shell.activateNote(null, false)}
          >
            ‹
          </button>
        )}
        <div className="mobile-note-title">{tr("note")}</div>
        {!trashed && <ReadingModeButton shell={shell} size={18} />}
        {twoPane && (
          <>
            <button
              type="button"
              className={`icon-button${state.showOutline ? " active" : ""}`}
              title={tr("outline")}
              aria-label={tr("outline")}
              aria-pressed={state.showOutline}
              onClick={() => set({ tabletTasks: false, showOutline: !state.showOutline })}
            >
              <OutlineIcon size={18} />
            </button>
            <button
              type="button"
              className={`icon-button${state.tabletTasks ? " active" : ""}`}
              title={tr("tasks")}
              aria-label={tr("tasks")}
              aria-pressed={state.tabletTasks}
              onClick={() => set({ showOutline: false, tabletTasks: !state.tabletTasks })}
            >
              <MoreViewIcon view="tasks" size={18} />
            </button>
          </>
        )}
        <button
          type="button"
          className="icon-button mobile-note-actions-button"
          title={tr("note-actions")}
          aria-label={tr("note-actions")}
          aria-haspopup="menu"
          aria-expanded={state.mobileActionsOpen}
          {...openOnPress(() => set({ mobileActionsOpen: !state.mobileActionsOpen }))}
        >
          <MoreDotsIcon size={18} />
        </button>
      </div>
      {state.mobileActionsOpen && (
        <MobileNoteActions
          flags={{
            trashed,
            archived: note.archived === true,
            deck,
            cardsShown: !shell.hiddenViews.includes("cards"),
            openAtEnd: Boolean(note.openAtEnd),
            published: note.published !== undefined,
            publicationRemoved: shell.publicationRemoved,
          }}
          onClose={() => set({ mobileActionsOpen: false })}
          onRestore={() => workspace.restoreNote(note.id)}
          onDeletePermanently={() => {
            shell.activateNote(null, false);
            void purgeNoteCompletely(note.id);
          }}
          onHistory={() => set({ versionsOpen: true })}
          onAddCheckbox={lineAction(requestTaskCheckbox)}
          onMakeList={lineAction(requestBulletList)}
          onInsertTemplate={() => {
            set({ mobileActionsOpen: false });
            shell.openTemplateChooser();
          }}
          onStudy={() => {
            set({ reviewDeck: { id: note.id, at: Date.now() } });
            shell.changeMainView("cards");
          }}
          onMakeDeck={() => workspace.setNoteDeck(note.id, true)}
          onToggleOpenAtEnd={() => workspace.setNoteOpenAtEnd(note.id, !note.openAtEnd)}
          onPublish={() => set({ publishOpen: true })}
          onArchive={() =>
            note.archived ? workspace.unarchiveNote(note.id) : workspace.archiveNote(note.id)
          }
          onDelete={() => {
            workspace.trashNote(note.id);
            shell.activateNote(null, false);
          }}
        />
      )}
    </>
  );

  return (
    <EditorPane shell={shell} head={head}>
      {layout === "compact" && (
        <>
          <button
            type="button"
            className="mobile-outline-tab"
            title={tr("outline")}
            aria-label={tr("open-outline")}
            onClick={() => setOutlineDrawer(true)}
          />
          {outlineDrawer && (
            <div
              className="mobile-outline-backdrop"
              onPointerDown={(e) => {
                if (e.target === e.currentTarget) setOutlineDrawer(false);
              }}
            >
              <aside className="mobile-outline-drawer panel">
                <button
                  type="button"
                  className="icon-button mobile-outline-close"
                  title={tr("close-outline")}
                  aria-label={tr("close-outline")}
                  onClick={() => setOutlineDrawer(false)}
                >
                  ×
                </button>
                <OutlinePanel noteId={note.id} onClose={() => setOutlineDrawer(false)} />
              </aside>
            </div>
          )}
        </>
      )}
    </EditorPane>
  );
}
