import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { ReadingView } from "../editor/ReadingView";
import { useTypedAheadFor } from "../editor/typedAhead";
import { suppressInterfaceContextMenu } from "../host/environment";
import { tr } from "../i18n";
import { ChevronIcon } from "../ui/icons";
import { keepsFocus } from "../ui/keepsFocus";
import { MainViewSwitcher } from "./MainViewSwitcher";
import { NoteTools } from "./NoteTools";
import { ShellOverlays } from "./ShellOverlays";
import { TagsPanel } from "../panels/library/TagsPanel";
import { SpaceSwitcher } from "../panels/spaces/SpaceSwitcher";
import { NotesPanel } from "../panels/notes/NotesPanel";
import { TagBar } from "../panels/notes/TagBar";
import { BacklinksPanel } from "../panels/BacklinksPanel";
import { OutlinePanel } from "../panels/OutlinePanel";
import { TasksPanel } from "../panels/tasks/TasksPanel";
import { CalendarPanel, CanvasPanel, CardsPanel, Editor, KanbanPanel } from "./lazyViews";
import { SceneSlot, SyncBadge } from "./slots";
import type { ShellModel } from "./useShell";

// Below half a pixel a correction would only shake the buttons.
const STILL = 0.5;

function leftOf(selector: string): number | null {
  const element = document.querySelector(selector);
  return element ? element.getBoundingClientRect().left : null;
}

const NAV_ANCHOR = ".scene-header .note-nav > :first-child";
const RIGHT_ANCHOR = ".scene-header .note-tools-right > :first-child";

/** The desktop columns: Library, scene (header and body), tasks or outline; overlays above. */
export function DesktopLayout({ shell, inert }: { shell: ShellModel; inert?: boolean }) {
  const { state, note, effectiveView, hiddenPanels, focus } = shell;
  const [lead, setLead] = useState(0);
  const [trail, setTrail] = useState(0);
  const anchors = useRef<{ left: number; right: number } | null>(null);
  const leadBlock = useRef<HTMLDivElement>(null);
  const trailWidth = useRef(0);
  trailWidth.current = trail;
  // Held in state from a callback ref: a ref read during render is still null at the first draw.
  const [sceneTools, setSceneTools] = useState<HTMLDivElement | null>(null);

  // Not for a moment without a note, whose tools hold the way out.
  const focused = focus && effectiveView === "note" && note !== undefined;
  const tagsHidden = focused || hiddenPanels.has("tags");
  const notesHidden = focused || hiddenPanels.has("notes");
  const tasksHidden = focused || hiddenPanels.has("tasks");
  const outlineSlot = state.showOutline && effectiveView === "note" && note !== undefined;

  const enterFocus = () => {
    const left = leftOf(NAV_ANCHOR);
    const right = leftOf(RIGHT_ANCHOR);
    anchors.current = left !== null && right !== null ? { left, right } : null;
    shell.setFocus(true);
  };

  // Once, after the focused arrangement is laid out and before it is painted, the lead and trail
  // take up whatever the removed columns moved, so the buttons under the pointer stay put.
  useLayoutEffect(() => {
    if (!focused) return;
    const taken = anchors.current;
    anchors.current = null;
    if (!taken) return;
    const navNow = leftOf(NAV_ANCHOR);
    const rightNow = leftOf(RIGHT_ANCHOR);
    if (navNow !== null) {
      const shift = taken.left - navNow;
      if (Math.abs(shift) > STILL) {
        const width = leadBlock.current?.getBoundingClientRect().width ?? lead;
        setLead(Math.max(0, width + shift));
      }
    }
    if (rightNow !== null) {
      const shift = rightNow - taken.right;
      if (Math.abs(shift) > STILL) {
        const element = document.querySelector(".scene-header .focus-trail");
        const width = element ? element.getBoundingClientRect().width : trailWidth.current;
        setTrail(Math.max(0, width + shift));
      }
    }
  }, [focused]); // eslint-disable-line react-hooks/exhaustive-deps

  // Escape leaves focus when nothing nearer (the editor, a dialog) has used the key already.
  useEffect(() => {
    if (!focused) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      // Asked after the whole dispatch, so handlers registered after this one come first too.
      setTimeout(() => {
        if (!event.defaultPrevented) shell.setFocus(false);
      });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [focused, shell]);

  const classes = ["app"];
  if (tagsHidden) classes.push("app-tags-hidden");
  if (tasksHidden && !outlineSlot) classes.push("app-tasks-hidden");
  if (focused) classes.push("app-focus");

  return (
    <div
      className={classes.join(" ")}
      data-testid="app"
      inert={inert}
      onContextMenu={suppressInterfaceContextMenu}
    >
      {!tagsHidden && (
        <aside className="panel panel-tags">
          <TagsPanel
            selected={state.noteFilter}
            onSelect={(noteFilter) => {
              shell.set({ noteFilter });
              shell.changeMainView("note");
            }}
            onRandomNote={shell.openRandomNote}
            onHide={() => shell.togglePanel("tags")}
            syncBadge={<SyncBadge onOpenSettings={() => shell.set({ settingsOpen: true })} />}
            renderSwitcher={(actions) => <SpaceSwitcher actions={actions} />}
          />
        </aside>
      )}
      <div className="scene">
        <div className="scene-header">
          {focused ? (
            <div ref={leadBlock} className="focus-lead" style={{ width: lead }} aria-hidden="true">
              {note?.title || tr("untitled")}
            </div>
          ) : (
            <>
              {tagsHidden && (
                <>
                  <button
                    type="button"
                    className="icon-button"
                    title={tr("show-tags")}
                    aria-label={tr("show-left-panel")}
                    onClick={() => shell.togglePanel("tags")}
                    {...keepsFocus}
                  >
                    <ChevronIcon direction="right" size={15} />
                  </button>
                  <SyncBadge onOpenSettings={() => shell.set({ settingsOpen: true })} />
                </>
              )}
              <MainViewSwitcher
                view={effectiveView}
                onChange={shell.changeMainView}
                hidden={shell.hiddenViews as never}
                onSearch={() => shell.openGlobalSearch()}
              />
            </>
          )}
          {note && effectiveView === "note" ? (
            <>
              <span className="header-rule" aria-hidden="true" />
              <NoteTools
                shell={shell}
                note={note}
                onFocus={() => (focus ? shell.setFocus(false) : enterFocus())}
                trailWidth={trail}
              />
            </>
          ) : (
            <div className="scene-tools" ref={setSceneTools} />
          )}
          {tasksHidden && !focused && !outlineSlot && (
            <button
              type="button"
              className="icon-button"
              title={tr("show-tasks")}
              aria-label={tr("show-right-panel")}
              onClick={() => shell.togglePanel("tasks")}
              {...keepsFocus}
            >
              <ChevronIcon direction="left" size={15} />
            </button>
          )}
        </div>
        <div className="scene-body">
          {effectiveView === "note" && !notesHidden && (
            <aside className="panel panel-notes">
              <NotesPanel
                selectedId={state.noteId}
                onSelect={shell.selectNote}
                filter={state.noteFilter}
                onOpenGlobalSearch={shell.openGlobalSearch}
              />
            </aside>
          )}
          {effectiveView === "note" ? (
            <EditorPane shell={shell} />
          ) : effectiveView === "cards" ? (
            <div className="panel panel-scene">
              <CardsPanel
                onOpenNote={(id) => {
                  shell.selectNote(id);
                  shell.changeMainView("note");
                }}
                openDeck={state.reviewDeck}
              />
            </div>
          ) : effectiveView === "canvas" ? (
            <CanvasPanel
              canvasId={state.canvasId}
              onSelectCanvas={(canvasId) => shell.set({ canvasId })}
              onOpenNote={shell.selectNote}
              onOpenTask={shell.openExactTask}
              onOpenWikiLink={shell.openWikiTarget}
            />
          ) : effectiveView === "tasks" ? (
            <div className="panel panel-scene">
              <TasksPanel
                focusId={state.taskFocusId}
                onFocus={(taskFocusId) => shell.set({ taskFocusId })}
                shelf={state.taskShelf}
                onShelf={(taskShelf) => shell.set({ taskShelf })}
                selectedNoteId={state.noteId}
                mobile
                screenHead
              />
            </div>
          ) : effectiveView === "calendar" ? (
            <div className="panel panel-scene">
              <CalendarPanel onOpenTask={shell.openTaskContext} toolbarHost={sceneTools} />
            </div>
          ) : effectiveView === "kanban" ? (
            <div className="panel panel-scene">
              <KanbanPanel onOpenTask={shell.openTaskContext} />
            </div>
          ) : (
            <SceneSlot view={effectiveView} />
          )}
        </div>
      </div>
      {outlineSlot ? (
        <aside className="panel panel-tasks panel-outline-slot">
          <OutlinePanel noteId={note.id} onClose={() => shell.set({ showOutline: false })} />
        </aside>
      ) : (
        !tasksHidden && (
          <TasksPanel
            focusId={state.taskFocusId}
            onFocus={(taskFocusId) => shell.set({ taskFocusId })}
            shelf={state.taskShelf}
            onShelf={(taskShelf) => shell.set({ taskShelf })}
            selectedNoteId={state.noteId}
            onHide={() => shell.togglePanel("tasks")}
          />
        )
      )}
      <ShellOverlays shell={shell} />
    </div>
  );
}

/**
 * The open note in the editor or the reading view, with its backlinks and tag bar; the narrow
 * layouts put their own header above it and their drawers beside it.
 */
export function EditorPane({
  shell,
  head,
  children,
}: {
  shell: ShellModel;
  head?: ReactNode;
  children?: ReactNode;
}) {
  const { note } = shell;
  useTypedAheadFor(note && !shell.reading ? note.id : null);
  if (!note) {
    return (
      <section className="panel panel-editor">
        <div className="panel-body editor-empty">{tr("select-a-note-or-create-a-new-one")}</div>
      </section>
    );
  }
  return (
    <section className="panel panel-editor">
      {head}
      <div className="panel-body editor-column">
        {shell.reading ? (
          <ReadingView key={note.id} noteId={note.id} onOpenWikiLink={shell.openWikiTarget} />
        ) : (
          <Editor
            noteId={note.id}
            onOpenWikiLink={shell.openWikiTarget}
            onInsertTemplate={shell.openTemplateChooser}
            typewriter={Boolean(note.typewriter)}
            openAtEnd={Boolean(note.openAtEnd)}
          />
        )}
        <BacklinksPanel noteId={note.id} onOpenNote={shell.selectNote} />
        <TagBar noteId={note.id} />
      </div>
      {children}
    </section>
  );
}
