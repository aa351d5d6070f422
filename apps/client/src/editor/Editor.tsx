// The note editor: CodeMirror bound to the note body's shared text. Typing touches only the body
// document; the screen hears of it through the 400 ms meta timer.
import { completionStatus } from "@codemirror/autocomplete";
import { historyField } from "@codemirror/commands";
import { ChangeSet, EditorSelection, EditorState, Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type * as Y from "yjs";
import { smallestEdit } from "@mivo/core";
import { coarsePointer } from "../host";
import { tr } from "../i18n";
import { activeEditor } from "./activeSurface";
import {
  selectedEditorHasMarkdownTasks,
  selectedEditorLineNumbers,
  setActiveEditor,
} from "./editorSurface";
import { EditorContextMenu } from "./EditorContextMenu";
import { editorPlaces, type EditorPlace } from "./editorPlace";
import { readEditorMode, subscribeEditorMode, type EditorMode } from "./editorMode";
import { KeyboardBar } from "./KeyboardBar";
import { editorTheme, markdownEditor, sharedTextBinding } from "./markdownEditor";
import { evenLineBreaks } from "./lineBreaks";
import { rebindSharedText } from "./rebindSharedText";
import { pageSpace } from "../hooks/pageSpace";
import { followNoteBody } from "../storage/followNoteBody";
import { editorServices } from "./editorServices";
import { TooDeepError } from "../notes/checkboxTasks";
import { centreCursorLine, typewriterCompartment, typewriterExtension } from "./typewriter";
import { markSwitch } from "./switchMarks";
import { takeTypedAhead, typingElsewhere } from "./typedAhead";
import "./editor.css";

/** Derived data (title, search text, `updated`) follows the text after this much quiet. */
export const META_SYNC_DELAY_MS = 400;

// What a view shows between notes: nothing, and nothing can be typed.
const BLANK = EditorState.create({
  extensions: [EditorState.readOnly.of(true), EditorView.editable.of(false), editorTheme],
});

/**
 * Lets go of the page's selection where it lies in the view's text, before that text is replaced
 * or leaves the page: where WebKit draws without compositing, the selection's nodes leaving the
 * page repaint the whole window, while a selection set anew repaints only the text it is in.
 */
function letGoOfSelection(view: EditorView): void {
  const selection = view.dom.ownerDocument.getSelection();
  if (selection?.anchorNode && view.contentDOM.contains(selection.anchorNode)) {
    selection.removeAllRanges();
  }
}

function placeOf(view: EditorView, noteId: string): EditorPlace {
  const { anchor, head } = view.state.selection.main;
  const box = view.scrollDOM.getBoundingClientRect();
  const caret = view.coordsAtPos(head);
  const share =
    caret && box.height > 0 ? Math.min(1, Math.max(0, (caret.top - box.top) / box.height)) : 0.5;
  const history = view.state.field(historyField, false);
  return { noteId, anchor, head, share, doc: view.state.doc, history };
}

// The caret and the history handed over, moved through what the text took since it was handed
// (from elsewhere, or a box ticked in reading mode).
function carried(
  place: EditorPlace,
  source: string,
): Pick<EditorPlace, "anchor" | "head" | "history"> {
  const edit = smallestEdit(place.doc.toString(), source);
  if (!edit) return place;
  const spec = { from: edit.from, to: edit.from + edit.deleteLength, insert: edit.insert };
  const changes = ChangeSet.of(spec, place.doc.length);
  const { history } = place;
  return {
    anchor: changes.mapPos(place.anchor),
    head: changes.mapPos(place.head),
    history:
      history === undefined
        ? undefined
        : EditorState.create({ doc: place.doc, extensions: historyField.init(() => history) })
            .update({ changes, annotations: Transaction.addToHistory.of(false) })
            .state.field(historyField),
  };
}

/** The note editor's properties. */
export interface EditorProps {
  noteId: string;
  onOpenWikiLink: (target: string) => void;
  onInsertTemplate?: () => void;
  typewriter?: boolean;
  openAtEnd?: boolean;
}

/** Follows the device's editor mode. */
function useEditorMode(): EditorMode {
  const [mode, setMode] = useState(readEditorMode);
  useEffect(() => subscribeEditorMode(setMode), []);
  return mode;
}

/** The note editor screen component. */
export function Editor({
  noteId,
  onOpenWikiLink,
  onInsertTemplate,
  typewriter = false,
  openAtEnd = false,
}: EditorProps) {
  const mode = useEditorMode();
  const services = editorServices.use();
  const host = useRef<HTMLDivElement>(null);
  const idle = useRef<EditorView | null>(null);
  const [view, setView] = useState<EditorView | null>(null);
  const [bar, setBar] = useState<{ hasTasks: boolean } | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; hasTasks: boolean } | null>(null);
  // Why the body did not load (a time-out), and how often it was asked for again.
  const [failure, setFailure] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  // Why an action the person started from the editor was refused; a press on it puts it away.
  const [notice, setNotice] = useState<string | null>(null);
  useEffect(() => setNotice(null), [noteId]);
  const openLink = useRef(onOpenWikiLink);
  openLink.current = onOpenWikiLink;
  const settings = useRef({ typewriter, openAtEnd });
  settings.current = { typewriter, openAtEnd };
  // The view showing a note now, and the caret handed over to this editor at its mount or by the
  // view it had before.
  const shown = useRef<{ view: EditorView; noteId: string } | null>(null);
  const taken = useRef<EditorPlace | null>(null);
  // The note drawn last; null once the editor goes.
  const drawn = useRef<string | null>(noteId);
  drawn.current = noteId;

  // Layout effects: the going editor's clean-up and the coming one's set-up run in the same commit,
  // while the going one is still on screen to be measured.
  useLayoutEffect(() => {
    taken.current = editorPlaces.take((place) => place.noteId === noteId);
    return () => {
      drawn.current = null;
      if (shown.current) editorPlaces.give(placeOf(shown.current.view, shown.current.noteId));
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    // The text shown: the body's once loaded. When a merge replaces the body's document, the
    // editor goes on with the old one (its edits follow the new one) until the new one has
    // loaded, and then moves over in place.
    let md: Y.Text | null = null;
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let editor: EditorView | null = null;
    let release: (() => void) | null = null;
    // The view the last note left, blank: building a view (its DOM, observers and listeners)
    // costs more than a state, so a switch hands the view on and only the state is new.
    let spare = idle.current;
    idle.current = null;
    const given = taken.current?.noteId === noteId ? taken.current : null;
    taken.current = null;
    const sync = () => {
      clearTimeout(timer);
      timer = undefined;
      if (md) services.syncNoteMeta(noteId, md.toString());
      release?.();
      release = null;
    };
    const onChange = () => {
      clearTimeout(timer);
      // Marked from a burst's first change to its refresh: a page stopped between them leaves the
      // note for the next start to bring level.
      release ??= services.holdNoteMeta(noteId);
      timer = setTimeout(sync, META_SYNC_DELAY_MS);
    };
    // A reload or a closed tab unmounts nothing: the pending refresh runs as the page goes, as
    // early as the page says so, while its writes still have time to land. A hidden page may be
    // discarded without another word.
    const onPageHide = () => timer !== undefined && sync();
    const onVisibility = () => document.visibilityState === "hidden" && onPageHide();
    window.addEventListener("beforeunload", onPageHide);
    window.addEventListener("pagehide", onPageHide);
    document.addEventListener("visibilitychange", onVisibility);

    // `source` is the text's content now: a long text is read out once per opening.
    // `focus`: false while the person types into another field, which keeps the focus.
    const open = (text: Y.Text, source: string, focus: boolean) => {
      const touch = coarsePointer();
      const extensions = [
        markdownEditor(
          text,
          noteId,
          { open: (t) => openLink.current(t), completionTitles: services.completionTitles },
          mode,
          settings.current.typewriter,
        ),
        touch
          ? EditorView.updateListener.of((u) => {
              if (!u.focusChanged && !u.selectionSet) return;
              setBar(u.view.hasFocus ? { hasTasks: selectedEditorHasMarkdownTasks() } : null);
            })
          : [],
      ];
      const place = given && { ...given, ...carried(given, source) };
      const history = place?.history;
      const state = EditorState.create({
        doc: source,
        extensions:
          history === undefined ? extensions : [extensions, historyField.init(() => history)],
      });
      markSwitch("built");
      const reused = spare;
      spare = null;
      if (reused) {
        if (reused.dom.parentNode !== parent) parent.appendChild(reused.dom);
        letGoOfSelection(reused);
        reused.setState(state);
      }
      const opened = reused ?? new EditorView({ state, parent });
      markSwitch("placed");
      setActiveEditor(opened, noteId);
      shown.current = { view: opened, noteId };
      if (place) {
        const length = opened.state.doc.length;
        const head = Math.min(place.head, length);
        opened.dispatch({
          selection: EditorSelection.single(Math.min(place.anchor, length), head),
          effects:
            place.share === null
              ? []
              : EditorView.scrollIntoView(head, {
                  y: "start",
                  yMargin: place.share * opened.scrollDOM.clientHeight,
                }),
        });
      } else if (settings.current.openAtEnd) {
        const end = opened.state.doc.length;
        opened.dispatch({
          selection: EditorSelection.cursor(end),
          effects: EditorView.scrollIntoView(end, {
            y: settings.current.typewriter ? "center" : "nearest",
          }),
        });
      }
      if (focus) opened.focus();
      // A handed-on view starts the note at its top, wherever the last one was scrolled to; after
      // the focus, which puts the last position back.
      if (reused && !settings.current.openAtEnd && !place) reused.scrollDOM.scrollTop = 0;
      markSwitch("focused");
      setView(opened);
      return opened;
    };

    const space = pageSpace();
    const stopFollowing = followNoteBody(space.openNoteBody, noteId, (body) => {
      let current = true;
      body.loaded.then(
        () => {
          if (cancelled || !current) return;
          markSwitch("loaded");
          md?.unobserve(onChange);
          const source = evenLineBreaks(body.md);
          const first = !editor;
          if (editor) rebindSharedText(editor, body.md, sharedTextBinding(body.md));
          else editor = open(body.md, source, !typingElsewhere(noteId));
          md = body.md;
          md.observe(onChange);
          // Keys typed for this note before its editor stood land at the caret, as if it had been
          // there.
          const ahead = first ? takeTypedAhead(noteId) : "";
          if (ahead) {
            editor.dispatch({
              ...editor.state.replaceSelection(ahead),
              userEvent: "input.type",
              scrollIntoView: true,
            });
          }
          // A page killed within the quiet period after an edit left the title and the search
          // text behind the body: they follow once the body is in.
          if (first) {
            const shown = md;
            void services
              .catchUpNoteMeta(noteId, () => (cancelled || md !== shown ? null : shown.toString()))
              .catch(() => {});
          }
        },
        // A damaged store also shows its own fail-closed screen; a time-out shows only this.
        (error: unknown) => {
          // What was typed for the note stays with it until an attempt opens it.
          if (cancelled || !current || editor) return;
          setFailure(error instanceof Error ? error.message : String(error));
        },
      );
      return () => {
        current = false;
      };
    });
    // The view the last note left, still in the page and bound to that note, has been taken over
    // by now if this note's body was already in (its answer came first): taken out of the page
    // and put back, it would repaint the whole window where WebKit draws without compositing.
    // Otherwise it is put away until the body is in, before anything else can run. Out of the
    // page: a blank view looks ready to type into, and what a person types before the note has
    // loaded would go nowhere (hidden in place, it was still found and clicked under load, and
    // the keys after the click were lost). Taken out before it is blanked, the blanking neither
    // takes the focus back nor restyles the page. Blank, nothing can type into the last note's
    // body through it any more.
    const left = spare;
    queueMicrotask(() => {
      if (!left || spare !== left) return;
      letGoOfSelection(left);
      left.dom.remove();
      left.setState(BLANK);
    });

    return () => {
      cancelled = true;
      clearTimeout(timer);
      window.removeEventListener("beforeunload", onPageHide);
      window.removeEventListener("pagehide", onPageHide);
      document.removeEventListener("visibilitychange", onVisibility);
      md?.unobserve(onChange);
      shown.current = null;
      // A change of editor mode draws the same note again at once: the caret and the undo history
      // go on into it, as they do across a change of layout. Only then: measuring the caret would
      // lay the page out once more in every switch of notes.
      if (editor && drawn.current === noteId) taken.current = placeOf(editor, noteId);
      // The last edit is not lost when the panel closes within the quiet period.
      sync();
      if (editor && activeEditor() === editor) setActiveEditor(null);
      setBar(null);
      setMenu(null);
      // A completion still open or asked for answers into whatever state its view has by then:
      // such a view goes. Any other is handed as it is to the next note's set-up, in this same
      // commit, which takes it over or puts it away blank and unbound before anything else runs;
      // on unmount it goes.
      if (editor && completionStatus(editor.state) === null) {
        idle.current = editor;
      } else {
        editor?.destroy();
        idle.current = spare;
      }
      // Nothing can type into it before the next set-up has taken it over or blanked it.
      stopFollowing();
      setView(null);
      setFailure(null);
    };
  }, [noteId, mode, attempt]);

  // Declared after the effect above, whose clean-up hands its view on: on unmount that runs first.
  useEffect(
    () => () => {
      idle.current?.destroy();
      idle.current = null;
    },
    [],
  );

  useEffect(() => {
    if (!view) return;
    // A note's editor is built with its setting: reconfiguring it again at every switch would
    // resolve, restyle and highlight the whole editor once more.
    const wanted = typewriterExtension(typewriter);
    if (typewriterCompartment.get(view.state) !== wanted)
      view.dispatch({ effects: typewriterCompartment.reconfigure(wanted) });
    if (typewriter) centreCursorLine(view);
  }, [view, typewriter]);

  useEffect(() => {
    const parent = host.current;
    if (!parent || !view) return;
    // The drag engine's pointer: the caret shows where a dropped note's link will land.
    const onDragOver = (event: Event) => {
      const detail = (event as CustomEvent<{ clientX?: unknown; clientY?: unknown }>).detail;
      if (typeof detail?.clientX !== "number" || typeof detail.clientY !== "number") return;
      const pos = view.posAtCoords({ x: detail.clientX, y: detail.clientY });
      if (pos !== null) view.dispatch({ selection: EditorSelection.cursor(pos) });
    };
    parent.addEventListener("mivo:dragover", onDragOver);
    return () => parent.removeEventListener("mivo:dragover", onDragOver);
  }, [view]);

  const moveToTasks = useCallback(() => {
    // The tree refuses lines nested deeper than it allows, having changed nothing: say so.
    setNotice(null);
    services
      .moveMarkdownTasksToTree(noteId, selectedEditorLineNumbers())
      .catch((error: unknown) =>
        setNotice(
          error instanceof TooDeepError
            ? tr("a-subtask-cannot-have-subtasks")
            : error instanceof Error
              ? error.message
              : String(error),
        ),
      );
  }, [noteId, services]);
  const closeMenu = useCallback(() => setMenu(null), []);

  return (
    <>
      <div
        ref={host}
        className="note-editor"
        hidden={failure !== null}
        data-note-drop="editor"
        onContextMenu={(e) => {
          if (!view || coarsePointer()) return;
          e.preventDefault();
          setMenu({ x: e.clientX, y: e.clientY, hasTasks: selectedEditorHasMarkdownTasks() });
        }}
      />
      {failure !== null && (
        <div className="empty-state note-load-failure" role="alert">
          <p className="danger-text">{failure}</p>
          <button type="button" onClick={() => setAttempt((n) => n + 1)}>
            {tr("try-again")}
          </button>
        </div>
      )}
      {notice !== null && (
        <button
          type="button"
          className="editor-notice"
          role="alert"
          title={tr("close")}
          onClick={() => setNotice(null)}
        >
          {notice}
        </button>
      )}
      {menu && (
        <EditorContextMenu
          x={menu.x}
          y={menu.y}
          hasTasks={menu.hasTasks}
          onClose={closeMenu}
          onInsertTemplate={onInsertTemplate}
          onMoveToTasks={moveToTasks}
        />
      )}
      {view && bar && (
        <KeyboardBar
          view={view}
          hasTasks={bar.hasTasks}
          onInsertTemplate={onInsertTemplate}
          onMoveToTasks={moveToTasks}
        />
      )}
    </>
  );
}
