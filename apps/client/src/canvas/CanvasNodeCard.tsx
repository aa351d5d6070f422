import {
  memo,
  useEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
} from "react";
import type { CanvasNode, NoteMeta, Task } from "@mivo/core";
import { tr } from "../i18n";
import { pageSpace } from "../hooks/pageSpace";
import { NoteIcon } from "../ui/icons";
import { taskIndexOf } from "./canvasSources";
import { useComposedField } from "./composedField";
import { CANVAS_HUES, readHue } from "./hues";
import { CARD_MIN_H, CARD_MIN_W, COLLAPSED_HEIGHT } from "./geometry";
import { NotePreview, NoteTextArea } from "./NoteCardBody";
import { TaskCardBody } from "./TaskCardBody";

/** A card's stacking while its hue palette is open: above everything. */
const POPOVER_Z = 100_000;
/** How far a press on a group's name travels before it moves the group instead of editing. */
const NAME_DRAG_SLOP = 4;

/** What a card is given by the workspace. */
export interface CanvasNodeCardProps {
  canvasId: string;
  /** The stored card, with any live position of a move. */
  node: CanvasNode;
  /** The current zoom, read when a resize starts (a getter, so zooming re-renders no card). */
  zoom: () => number;
  selected: boolean;
  connecting: boolean;
  linking: boolean;
  onSelect: (id: string, additive: boolean) => void;
  onMove: (id: string, event: PointerEvent<Element>) => void;
  onConnect: (id: string) => void;
  onOpenNote: (id: string) => void;
  onOpenTask: (task: Task) => void;
  onOpenWikiLink: (target: string) => void;
}

/** The size a resize gives: the start size plus the movement at this zoom, within the minimum. */
export function resizedSize(
  start: { w: number; h: number },
  movement: { dx: number; dy: number },
  zoom: number,
): { w: number; h: number } {
  return {
    w: Math.max(CARD_MIN_W, start.w + movement.dx / zoom),
    h: Math.max(CARD_MIN_H, start.h + movement.dy / zoom),
  };
}

const additiveKey = (e: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }) =>
  e.shiftKey || e.ctrlKey || e.metaKey;

/**
 * The title of a live note behind a card, re-read after each change of the space; a missing,
 * archived or trashed note reads as gone. Only a change of what the card shows re-renders it.
 */
function useLiveNote(noteId: string | undefined): { id: string; title: string } | undefined {
  const { workspace } = pageSpace();
  const read = () => {
    const note: NoteMeta | undefined = noteId ? workspace.getNote(noteId) : undefined;
    return note && !note.archived && note.deletedAt === undefined
      ? { id: note.id, title: note.title }
      : undefined;
  };
  const [note, setNote] = useState(read);
  useEffect(() => {
    const onChange = () =>
      setNote((prev) => {
        const next = read();
        return prev?.id === next?.id && prev?.title === next?.title ? prev : next;
      });
    onChange();
    workspace.doc.on("afterTransaction", onChange);
    return () => workspace.doc.off("afterTransaction", onChange);
  }, [noteId, workspace]); // eslint-disable-line react-hooks/exhaustive-deps
  return note;
}

/** The live task behind a card, re-read after every change of the space. */
function useLiveTask(taskId: string | undefined): Task | undefined {
  const [task, setTask] = useState(() =>
    taskId ? taskIndexOf(pageSpace().workspace).byId.get(taskId) : undefined,
  );
  useEffect(() => {
    if (!taskId) return;
    const { workspace } = pageSpace();
    const onChange = () => setTask(taskIndexOf(workspace).byId.get(taskId));
    onChange();
    workspace.doc.on("afterTransaction", onChange);
    return () => workspace.doc.off("afterTransaction", onChange);
  }, [taskId]);
  return taskId ? task : undefined;
}

/** The live note or task behind a card. */
function useSource(node: CanvasNode): { note?: { id: string; title: string }; task?: Task } {
  const note = useLiveNote(node.kind === "note" ? node.refId : undefined);
  const task = useLiveTask(node.kind === "task" ? node.refId : undefined);
  return { note, task };
}

function useResize(
  props: CanvasNodeCardProps,
): [{ w: number; h: number } | null, (e: PointerEvent<HTMLElement>) => void] {
  const [live, setLive] = useState<{ w: number; h: number } | null>(null);
  const ending = useRef<(() => void) | null>(null);
  // A collapse takes the corner away, and with it the release the resize waits for: it ends here.
  const collapsed = props.node.collapsed === true;
  useEffect(() => {
    if (collapsed) ending.current?.();
  }, [collapsed]);
  const start = (event: PointerEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    const { canvasId, node } = props;
    const zoom = props.zoom();
    const from = { x: event.clientX, y: event.clientY };
    const el = event.currentTarget;
    el.setPointerCapture?.(event.pointerId);
    let size = { w: node.w, h: node.h };
    const move = (e: globalThis.PointerEvent) => {
      size = resizedSize(node, { dx: e.clientX - from.x, dy: e.clientY - from.y }, zoom);
      setLive(size);
    };
    const end = () => {
      ending.current = null;
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", end);
      el.removeEventListener("pointercancel", end);
      setLive(null);
      if (size.w !== node.w || size.h !== node.h) {
        pageSpace().workspace.updateCanvasNode(canvasId, node.id, size);
      }
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", end);
    el.addEventListener("pointercancel", end);
    ending.current = end;
  };
  return [live, start];
}

// Drawn, not typed: few fonts carry the "⌗" sign.
function GroupGlyph() {
  return (
    <svg
      className="icon"
      width={13}
      height={13}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d="M9 4v16M15 4v16M4 9h16M4 15h16" />
    </svg>
  );
}

function HuePalette({ onChoose }: { onChoose: (id: string) => void }) {
  return (
    <div className="canvas-hue-palette" role="dialog" aria-label={tr("card-hue")}>
      {CANVAS_HUES.map((hue, i) => {
        const angle = (i / CANVAS_HUES.length) * 2 * Math.PI;
        return (
          <button
            key={hue.id}
            type="button"
            className="canvas-hue-swatch"
            title={tr(hue.name)}
            aria-label={tr(hue.name)}
            style={{
              background: hue.swatch,
              left: `calc(50% + ${Math.sin(angle) * 26}px - 9px)`,
              top: `calc(50% - ${Math.cos(angle) * 26}px - 9px)`,
            }}
            onClick={() => onChoose(hue.id)}
          />
        );
      })}
    </div>
  );
}

/** One card on a canvas: a note, a task or a group. */
export const CanvasNodeCard = memo(function CanvasNodeCard(props: CanvasNodeCardProps) {
  const { canvasId, node, selected, connecting, linking } = props;
  const { workspace } = pageSpace();
  const root = useRef<HTMLDivElement>(null);
  const [editing, setEditing] = useState(false);
  const [palette, setPalette] = useState(false);
  const [liveSize, startResize] = useResize(props);
  const source = useSource(node);
  const group = node.kind === "group";
  const known = node.kind === "note" || node.kind === "task";
  const missing = known && !source.note && !source.task;
  const hue = readHue(node.color);
  const nameField = useComposedField(
    node.text ?? tr("group"),
    () => workspace.listCanvasNodes(canvasId).find((n) => n.id === node.id)?.text ?? tr("group"),
    (text) => workspace.updateCanvasNode(canvasId, node.id, { text }),
  );

  // Listening for presses outside only while there is something for them to close.
  useEffect(() => {
    if (!editing && !palette) return;
    const onPress = (event: Event) => {
      if (event.target instanceof Node && root.current?.contains(event.target)) return;
      setEditing(false);
      setPalette(false);
    };
    window.addEventListener("pointerdown", onPress, true);
    return () => window.removeEventListener("pointerdown", onPress, true);
  }, [editing, palette]);

  useEffect(() => {
    if (missing || node.collapsed) setEditing(false);
  }, [missing, node.collapsed]);

  const front = () => {
    if (!group) workspace.bringCanvasNodeToFront(canvasId, node.id);
  };

  const onCardDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    if ((event.target as Element).closest("button, input, textarea, a")) return;
    props.onSelect(node.id, additiveKey(event));
    front();
  };

  const onHeaderDown = (event: PointerEvent<HTMLElement>) => {
    if (event.button !== 0 || (event.target as Element).closest("button, input")) return;
    headerPress(event);
  };

  const headerPress = (event: PointerEvent<HTMLElement>) => {
    event.stopPropagation();
    if (linking) return props.onSelect(node.id, false);
    if (additiveKey(event)) return props.onSelect(node.id, true);
    setEditing(false);
    setPalette(false);
    if (!selected) props.onSelect(node.id, false);
    front();
    props.onMove(node.id, event);
  };

  // A press on a group's name that is not being edited: moving away moves the group, as the
  // header does; letting go in place edits the name, the caret after its last letter.
  const onNameDown = (event: PointerEvent<HTMLInputElement>) => {
    const field = event.currentTarget;
    if (event.button !== 0 || document.activeElement === field) return;
    if (linking || additiveKey(event)) return headerPress(event);
    event.stopPropagation();
    const from = { x: event.clientX, y: event.clientY };
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", stop);
    };
    const move = (e: globalThis.PointerEvent) => {
      if (e.pointerId !== event.pointerId) return;
      if (Math.hypot(e.clientX - from.x, e.clientY - from.y) < NAME_DRAG_SLOP) return;
      stop();
      headerPress(event);
    };
    const up = (e: globalThis.PointerEvent) => {
      if (e.pointerId !== event.pointerId) return;
      stop();
      field.focus();
      field.setSelectionRange(field.value.length, field.value.length);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", stop);
  };

  const onBodyClick = (event: MouseEvent<HTMLDivElement>) => {
    if (editing || missing || linking || additiveKey(event) || event.altKey) return;
    const target = event.target as Element;
    if (target.closest("button, input, textarea, a, label, .wiki-link, .deferred-image")) return;
    props.onSelect(node.id, false);
    front();
    setEditing(true);
  };

  const onBodyKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Escape" || !editing) return;
    event.preventDefault();
    event.stopPropagation();
    setEditing(false);
  };

  const height = node.collapsed ? COLLAPSED_HEIGHT : (liveSize?.h ?? node.h);
  const width = liveSize?.w ?? node.w;
  const title = group ? "" : (source.note?.title ?? source.task?.title ?? "") || tr("untitled");
  const classes = ["canvas-card", `canvas-card-${node.kind}`, `canvas-hue-${hue.id}`];
  if (selected) classes.push("selected");
  if (connecting) classes.push("connecting");
  if (node.collapsed) classes.push("collapsed");
  if (editing) classes.push("editing");

  return (
    <div
      ref={root}
      className={classes.join(" ")}
      data-canvas-node-id={node.id}
      style={{
        transform: `translate(${node.x}px, ${node.y}px)`,
        width,
        height,
        zIndex: palette ? POPOVER_Z : node.z,
      }}
      onPointerDown={group ? undefined : onCardDown}
    >
      <div className="canvas-card-header" onPointerDown={onHeaderDown}>
        <span className="canvas-card-kind" aria-hidden="true">
          {node.kind === "note" ? <NoteIcon size={13} /> : group ? <GroupGlyph /> : "□"}
        </span>
        {group ? (
          <input
            className="canvas-group-name"
            aria-label={tr("group-name")}
            {...nameField}
            size={Math.max(4, [...nameField.value].length + 1)}
            onPointerDown={onNameDown}
            // Until the name is being edited, a press is the header's: no caret, no selection.
            onMouseDown={(e) => {
              if (document.activeElement !== e.currentTarget) e.preventDefault();
            }}
          />
        ) : (
          <span className="canvas-card-title">{title}</span>
        )}
        <span className="canvas-card-actions">
          {!group && (
            <button
              type="button"
              title={node.collapsed ? tr("expand") : tr("collapse")}
              aria-label={node.collapsed ? tr("expand") : tr("collapse")}
              onClick={() =>
                workspace.updateCanvasNode(canvasId, node.id, { collapsed: !node.collapsed })
              }
            >
              {node.collapsed ? "⌄" : "−"}
            </button>
          )}
          <button
            type="button"
            className={connecting ? "active" : undefined}
            title={connecting ? tr("cancel-link") : tr("link-to-another-card")}
            aria-label={
              connecting ? tr("cancel-creating-a-link") : tr("start-a-link-from-this-card")
            }
            onClick={() => props.onConnect(node.id)}
          >
            ↗
          </button>
          <button
            type="button"
            className="canvas-hue-dot"
            title={tr("choose-a-hue")}
            aria-label={tr("choose-a-hue")}
            aria-expanded={palette}
            style={{ background: hue.swatch }}
            onClick={() => setPalette((open) => !open)}
          />
          <button
            type="button"
            title={tr("remove-from-canvas")}
            aria-label={tr("remove-from-canvas")}
            onClick={() => workspace.deleteCanvasNode(canvasId, node.id)}
          >
            ×
          </button>
        </span>
        {palette && (
          <HuePalette
            onChoose={(color) => {
              workspace.updateCanvasNode(canvasId, node.id, { color });
              setPalette(false);
            }}
          />
        )}
      </div>
      {!group && !node.collapsed && (
        <div className="canvas-card-body" onClick={onBodyClick} onKeyDown={onBodyKey}>
          {missing ? (
            <p className="canvas-card-missing">{tr("the-source-is-in-the-archive-or-trash")}</p>
          ) : source.note ? (
            editing ? (
              <NoteTextArea noteId={source.note.id} />
            ) : (
              <>
                <NotePreview noteId={source.note.id} onOpenWikiLink={props.onOpenWikiLink} />
                <button
                  type="button"
                  className="canvas-card-open"
                  onClick={() => props.onOpenNote(source.note!.id)}
                >
                  {tr("open-note-2")}
                </button>
              </>
            )
          ) : source.task ? (
            <TaskCardBody task={source.task} editing={editing} onOpenTask={props.onOpenTask} />
          ) : (
            <p className="canvas-card-missing">{tr("this-card-type-isnt-supported-yet")}</p>
          )}
        </div>
      )}
      {!node.collapsed && (
        <span
          className="canvas-card-resize"
          role="separator"
          aria-label={tr("resize-card")}
          title={tr("resize-card")}
          onPointerDown={startResize}
        />
      )}
    </div>
  );
});
