import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
} from "react";
import type { CanvasData, CanvasNode, Task } from "@mivo/core";
import { tr } from "../i18n";
import { pageSpace } from "../hooks/pageSpace";
import { useQuery } from "../hooks/useQuery";
import {
  CANVAS_DROP_ATTR,
  CANVAS_X_ATTR,
  CANVAS_Y_ATTR,
  CANVAS_ZOOM_ATTR,
} from "../drag/dropZones";
import { CanvasEdges } from "./CanvasEdges";
import { CanvasNodeCard } from "./CanvasNodeCard";
import { canvasServices } from "./canvasServices";
import { CanvasPalette, paletteEntity, type PaletteChoice } from "./CanvasPalette";
import {
  HOME_VIEWPORT,
  MAX_ZOOM,
  MIN_ZOOM,
  NEW_CARD_SIZE,
  NUDGE,
  NUDGE_SHIFT,
  ZOOM_BUTTON_FACTOR,
  fitViewport,
  groupBox,
  movingSet,
  nodesInsideScreenRect,
  paletteCardPlace,
  pinchViewport,
  wheelFactor,
  zoomAbout,
  type CanvasPoint,
  type CanvasViewport,
  type ScreenRect,
} from "./geometry";
import { createViewportSaver } from "./viewportSaver";
import { takesWorkspaceKey } from "./workspaceKeys";
import { composing } from "../ui/ModalActions";

/** What the workspace is given by the canvas view. */
export interface CanvasWorkspaceProps {
  canvasId: string;
  onSelectCanvas: (id: string | null) => void;
  onOpenNote: (id: string) => void;
  onOpenTask: (task: Task) => void;
  onOpenWikiLink: (target: string) => void;
}

/** Presses here belong to something on the stage, not to the stage itself. */
const NOT_STAGE = ".canvas-card, .canvas-palette, .canvas-toolbar, .canvas-edge-hit, .canvas-empty";
/** The wheel scrolls these instead of zooming. */
const WHEEL_SCROLLS = ".canvas-card-body, .canvas-palette";
const ARROWS: Readonly<Record<string, [number, number]>> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

type Gesture =
  | { kind: "pan"; pointerId: number; from: CanvasPoint; start: CanvasViewport }
  | { kind: "marquee"; pointerId: number; from: CanvasPoint }
  | {
      kind: "touch";
      points: Map<number, CanvasPoint>;
      start: CanvasViewport;
      from: CanvasPoint;
      distance: number;
    };

// Cards keep their object while their fields stay the same, so a change elsewhere on the canvas
// re-renders only what it touched.
function useStableNodes(nodes: readonly CanvasNode[]): CanvasNode[] {
  const previous = useRef(new Map<string, { json: string; node: CanvasNode }>());
  return useMemo(() => {
    const next = new Map<string, { json: string; node: CanvasNode }>();
    const out = nodes.map((node) => {
      const json = JSON.stringify(node);
      const kept = previous.current.get(node.id);
      const entry = kept && kept.json === json ? kept : { json, node };
      next.set(node.id, entry);
      return entry.node;
    });
    previous.current = next;
    return out;
  }, [nodes]);
}

function midpoint(points: Map<number, CanvasPoint>): { mid: CanvasPoint; distance: number } {
  const [a, b] = [...points.values()];
  if (!a) return { mid: { x: 0, y: 0 }, distance: 0 };
  if (!b) return { mid: a, distance: 0 };
  return {
    mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 },
    distance: Math.hypot(a.x - b.x, a.y - b.y),
  };
}

/**
 * The canvas's name, written on blur. Once the person types, the field keeps their text over a
 * rename from elsewhere; a name brought back to where they began writes nothing, so that rename
 * stays.
 */
function CanvasNameField({ name, onRename }: { name: string; onRename: (name: string) => void }) {
  const [draft, setDraft] = useState<string | null>(null);
  const began = useRef(name);
  return (
    <input
      className="canvas-name"
      aria-label={tr("canvas-name")}
      value={draft ?? name}
      onChange={(e) => {
        if (draft === null) began.current = name;
        setDraft(e.target.value);
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter" && !composing(e)) e.currentTarget.blur();
      }}
      onBlur={() => {
        const typed = draft?.trim();
        setDraft(null);
        if (typed && typed !== began.current && typed !== name) onRename(typed);
      }}
    />
  );
}

/** One canvas: the stage with its world of cards and arrows, the toolbar and the palette. */
export function CanvasWorkspace(props: CanvasWorkspaceProps) {
  const { canvasId } = props;
  const { workspace } = pageSpace();
  const services = canvasServices.use();
  const data: CanvasData | undefined = useQuery(() => workspace.canvasData(canvasId), [canvasId]);
  const stored = useStableNodes(data?.nodes ?? []);

  // The view starts from the stored viewport; later changes of the stored one leave it alone.
  const [viewport, setViewportState] = useState<CanvasViewport>(
    () => workspace.getCanvas(canvasId)?.viewport ?? HOME_VIEWPORT,
  );
  const [selection, setSelectionState] = useState<ReadonlySet<string>>(new Set());
  const [selectedEdge, setSelectedEdge] = useState<string | null>(null);
  const [linkFrom, setLinkFrom] = useState<string | null>(null);
  const [live, setLive] = useState<ReadonlyMap<string, CanvasPoint> | null>(null);
  const [marquee, setMarquee] = useState<ScreenRect | null>(null);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [query, setQuery] = useState("");

  const root = useRef<HTMLDivElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const gesture = useRef<Gesture | null>(null);
  const saver = useMemo(() => createViewportSaver(workspace), [workspace]);
  // Live values for listeners installed once.
  const view = useRef(viewport);
  const selected = useRef(selection);
  const nodesRef = useRef(stored);
  const linkRef = useRef(linkFrom);
  const selectedEdgeRef = useRef(selectedEdge);
  selectedEdgeRef.current = selectedEdge;
  nodesRef.current = stored;
  linkRef.current = linkFrom;
  const propsRef = useRef(props);
  propsRef.current = props;

  const setViewport = useCallback((next: CanvasViewport) => {
    view.current = next;
    setViewportState(next);
  }, []);
  const setSelection = useCallback((next: ReadonlySet<string>) => {
    selected.current = next;
    setSelectionState(next);
  }, []);

  // A zoom still waiting to be written belongs to this canvas: written at once when the view goes.
  useEffect(() => () => saver.flush(), [saver]);

  const stageSize = () => {
    const rect = stage.current?.getBoundingClientRect();
    return rect && rect.width > 0 ? { width: rect.width, height: rect.height } : null;
  };
  const stagePoint = (clientX: number, clientY: number): CanvasPoint => {
    const rect = stage.current!.getBoundingClientRect();
    return { x: clientX - rect.left, y: clientY - rect.top };
  };

  const zoomBy = (factor: number) => {
    const size = stageSize() ?? { width: 0, height: 0 };
    const next = zoomAbout(view.current, factor, { x: size.width / 2, y: size.height / 2 });
    setViewport(next);
    saver.later(canvasId, next);
  };
  const showAll = () => {
    const next = fitViewport(nodesRef.current, stageSize());
    setViewport(next);
    saver.now(canvasId, next);
  };

  const clearPicks = useCallback(() => {
    setSelection(new Set());
    setSelectedEdge(null);
    setLinkFrom(null);
  }, [setSelection]);

  const deleteSelected = useCallback(() => {
    const edge = selectedEdgeRef.current;
    workspace.transact(() => {
      if (edge) workspace.deleteCanvasEdge(canvasId, edge);
      else for (const id of selected.current) workspace.deleteCanvasNode(canvasId, id);
    });
    clearPicks();
  }, [workspace, canvasId, clearPicks]);
  // The wheel zooms about the pointer; React's wheel listener is passive and could not stop the
  // page from scrolling or the browser from zooming on a touchpad pinch.
  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    const onWheel = (event: WheelEvent) => {
      if (event.target instanceof Element && event.target.closest(WHEEL_SCROLLS)) return;
      event.preventDefault();
      const next = zoomAbout(
        view.current,
        wheelFactor(event.deltaY),
        stagePoint(event.clientX, event.clientY),
      );
      setViewport(next);
      saver.later(canvasId, next);
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [canvasId, saver, setViewport, data === undefined]); // eslint-disable-line react-hooks/exhaustive-deps

  // The browser keeps one undo history for the whole page: an undo pressed in one field would
  // otherwise reach back into another card's field and rewrite it out of sight.
  useEffect(() => {
    const onBeforeInput = (event: InputEvent) => {
      if (event.inputType !== "historyUndo" && event.inputType !== "historyRedo") return;
      const target = event.target;
      if (!(target instanceof Node) || !root.current?.contains(target)) return;
      if (target !== document.activeElement) event.preventDefault();
    };
    window.addEventListener("beforeinput", onBeforeInput, true);
    return () => window.removeEventListener("beforeinput", onBeforeInput, true);
  }, []);

  // Keys on the window: only when aimed at the canvas or the page, and nothing lies over it.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!takesWorkspaceKey(event, root.current)) return;
      if (event.key === "Escape") {
        if (linkRef.current || selectedEdgeRef.current) {
          setLinkFrom(null);
          setSelectedEdge(null);
          event.preventDefault();
        }
        return;
      }
      if (event.key === "Delete" || event.key === "Backspace") {
        if (selected.current.size === 0 && !selectedEdgeRef.current) return;
        event.preventDefault();
        deleteSelected();
        return;
      }
      const arrow = ARROWS[event.key];
      if (!arrow || selected.current.size === 0) return;
      event.preventDefault();
      const step = event.shiftKey ? NUDGE_SHIFT : NUDGE;
      const nodes = nodesRef.current;
      const moving = movingSet(nodes, selected.current);
      workspace.transact(() => {
        for (const node of nodes) {
          if (!moving.has(node.id)) continue;
          workspace.updateCanvasNode(canvasId, node.id, {
            x: node.x + arrow[0] * step,
            y: node.y + arrow[1] * step,
          });
        }
      });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [workspace, canvasId, deleteSelected]);

  const onSelect = useCallback(
    (id: string, additive: boolean) => {
      const from = linkRef.current;
      setSelectedEdge(null);
      if (from && from !== id) {
        workspace.addCanvasEdge(canvasId, { from, to: id });
        setLinkFrom(null);
        setSelection(new Set([id]));
        return;
      }
      if (additive) {
        const next = new Set(selected.current);
        if (!next.delete(id)) next.add(id);
        setSelection(next);
      } else if (!(selected.current.size === 1 && selected.current.has(id))) {
        setSelection(new Set([id]));
      }
    },
    [workspace, canvasId, setSelection],
  );

  const onConnect = useCallback(
    (id: string) => {
      if (linkRef.current === id) {
        setLinkFrom(null);
        return;
      }
      setLinkFrom(id);
      setSelectedEdge(null);
      setSelection(new Set([id]));
    },
    [setSelection],
  );

  // Moving: the cards follow the pointer as view state; the document hears of it once, on release.
  const onMove = useCallback(
    (id: string, event: ReactPointerEvent<Element>) => {
      const nodes = nodesRef.current;
      const base = selected.current.has(id) ? selected.current : [id];
      const moving = movingSet(nodes, base);
      const starts = new Map(
        nodes.filter((n) => moving.has(n.id)).map((n) => [n.id, { x: n.x, y: n.y }]),
      );
      const zoom = view.current.zoom;
      const from = { x: event.clientX, y: event.clientY };
      const pointerId = event.pointerId;
      let last = { dx: 0, dy: 0 };
      const place = (dx: number, dy: number) =>
        new Map([...starts].map(([nid, p]) => [nid, { x: p.x + dx, y: p.y + dy }]));
      const move = (e: PointerEvent) => {
        if (e.pointerId !== pointerId) return;
        last = { dx: (e.clientX - from.x) / zoom, dy: (e.clientY - from.y) / zoom };
        setLive(place(last.dx, last.dy));
      };
      const end = (e: PointerEvent) => {
        if (e.pointerId !== pointerId) return;
        window.removeEventListener("pointermove", move);
        window.removeEventListener("pointerup", end);
        window.removeEventListener("pointercancel", end);
        setLive(null);
        if (last.dx === 0 && last.dy === 0) return;
        workspace.transact(() => {
          for (const [nid, p] of place(last.dx, last.dy)) {
            workspace.updateCanvasNode(canvasId, nid, { x: p.x, y: p.y });
          }
        });
      };
      window.addEventListener("pointermove", move);
      window.addEventListener("pointerup", end);
      window.addEventListener("pointercancel", end);
    },
    [workspace, canvasId],
  );

  const zoomOf = useCallback(() => view.current.zoom, []);
  const onOpenNote = useCallback((id: string) => propsRef.current.onOpenNote(id), []);
  const onOpenTask = useCallback((task: Task) => propsRef.current.onOpenTask(task), []);
  const onOpenWikiLink = useCallback(
    (target: string) => propsRef.current.onOpenWikiLink(target),
    [],
  );
  const onSelectEdge = useCallback(
    (id: string) => {
      setSelection(new Set());
      setLinkFrom(null);
      setSelectedEdge(id);
    },
    [setSelection],
  );

  // ---- the stage's own presses: pan, marquee, touch pan and pinch

  const onStageDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    const target = event.target as Element;
    if (target.closest(NOT_STAGE)) return;
    const point = stagePoint(event.clientX, event.clientY);
    if (event.pointerType === "touch") {
      stage.current!.setPointerCapture?.(event.pointerId);
      const current = gesture.current;
      const points = current?.kind === "touch" ? current.points : new Map<number, CanvasPoint>();
      if (points.size >= 2) return;
      points.set(event.pointerId, point);
      const { mid, distance } = midpoint(points);
      gesture.current = { kind: "touch", points, start: view.current, from: mid, distance };
      return;
    }
    if (event.button !== 0) return;
    clearPicks();
    stage.current!.setPointerCapture?.(event.pointerId);
    gesture.current = event.shiftKey
      ? { kind: "marquee", pointerId: event.pointerId, from: point }
      : { kind: "pan", pointerId: event.pointerId, from: point, start: view.current };
  };

  const onStageMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g) return;
    const point = stagePoint(event.clientX, event.clientY);
    if (g.kind === "touch") {
      if (!g.points.has(event.pointerId)) return;
      g.points.set(event.pointerId, point);
      const { mid, distance } = midpoint(g.points);
      if (g.points.size >= 2) {
        setViewport(pinchViewport(g.start, g.from, mid, g.distance, distance, MIN_ZOOM, MAX_ZOOM));
      } else {
        setViewport({
          ...g.start,
          x: g.start.x + mid.x - g.from.x,
          y: g.start.y + mid.y - g.from.y,
        });
      }
      return;
    }
    if (g.pointerId !== event.pointerId) return;
    if (g.kind === "pan") {
      setViewport({
        ...g.start,
        x: g.start.x + point.x - g.from.x,
        y: g.start.y + point.y - g.from.y,
      });
    } else {
      setMarquee({ left: g.from.x, top: g.from.y, right: point.x, bottom: point.y });
    }
  };

  const onStageUp = (event: ReactPointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g) return;
    if (g.kind === "touch") {
      if (!g.points.delete(event.pointerId)) return;
      if (g.points.size > 0) {
        // The remaining finger pans on from where the view is now.
        const { mid, distance } = midpoint(g.points);
        gesture.current = { ...g, start: view.current, from: mid, distance };
        return;
      }
      gesture.current = null;
      saver.now(canvasId, view.current);
      return;
    }
    if (g.pointerId !== event.pointerId) return;
    gesture.current = null;
    if (g.kind === "pan") {
      saver.now(canvasId, view.current);
      return;
    }
    const point = stagePoint(event.clientX, event.clientY);
    const rect = { left: g.from.x, top: g.from.y, right: point.x, bottom: point.y };
    setMarquee(null);
    setSelection(new Set(nodesInsideScreenRect(nodesRef.current, view.current, rect)));
  };

  // ---- toolbar actions

  const group = () => {
    const nodes = stored.filter((n) => selection.has(n.id) && n.kind !== "group");
    const box = groupBox(nodes);
    if (!box) return;
    const made = workspace.addCanvasNode(canvasId, {
      kind: "group",
      text: tr("group"),
      memberIds: nodes.map((n) => n.id),
      ...box,
      z: 0,
    });
    if (made) setSelection(new Set([made.id]));
  };

  const choose = async (choice: PaletteChoice) => {
    const kind = choice.kind === "new-note" || choice.kind === "note" ? "note" : "task";
    const size = NEW_CARD_SIZE[kind];
    const place = paletteCardPlace(
      view.current,
      stageSize() ?? { width: 0, height: 0 },
      size,
      nodesRef.current.length,
    );
    setPaletteOpen(false);
    setQuery("");
    try {
      const entity = await paletteEntity(workspace, services, choice, query);
      const card = workspace.addCanvasNode(canvasId, { ...entity, ...place, ...size });
      if (card) setSelection(new Set([card.id]));
    } catch (error) {
      console.error(error);
    }
  };

  const liveNodes = useMemo(() => {
    if (!live) return stored;
    return stored.map((n) => {
      const p = live.get(n.id);
      return p ? { ...n, x: p.x, y: p.y } : n;
    });
  }, [stored, live]);
  const byId = useMemo(() => new Map(liveNodes.map((n) => [n.id, n])), [liveNodes]);
  // The DOM keeps one order whatever the stacking: moving a card's element when it comes to the
  // front, mid-press, would lose the click that the press began.
  const domOrder = useMemo(
    () => [...liveNodes].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)),
    [liveNodes],
  );

  // The cards are the same elements while only the view moves, so a pan re-renders no card.
  const layers = useMemo(() => {
    const draw = (groups: boolean) =>
      domOrder
        .filter((n) => (n.kind === "group") === groups)
        .map((node) => (
          <CanvasNodeCard
            key={node.id}
            canvasId={canvasId}
            node={node}
            zoom={zoomOf}
            selected={selection.has(node.id)}
            connecting={linkFrom === node.id}
            linking={linkFrom !== null}
            onSelect={onSelect}
            onMove={onMove}
            onConnect={onConnect}
            onOpenNote={onOpenNote}
            onOpenTask={onOpenTask}
            onOpenWikiLink={onOpenWikiLink}
          />
        ));
    return { groups: draw(true), cards: draw(false) };
  }, [
    domOrder,
    canvasId,
    zoomOf,
    selection,
    linkFrom,
    onSelect,
    onMove,
    onConnect,
    onOpenNote,
    onOpenTask,
    onOpenWikiLink,
  ]);

  if (!data) {
    return (
      <div className="canvas-missing">
        <p>{tr("canvas-not-found")}</p>
        <button type="button" onClick={() => props.onSelectCanvas(null)}>
          {tr("back-to-gallery")}
        </button>
      </div>
    );
  }

  const meta = data.meta;
  const groupable = stored.filter((n) => selection.has(n.id) && n.kind !== "group").length >= 2;
  return (
    <div ref={root} className="canvas-workspace">
      <div className="canvas-toolbar">
        <button
          type="button"
          className="canvas-tool"
          title={tr("all-canvases")}
          aria-label={tr("all-canvases")}
          onClick={() => props.onSelectCanvas(null)}
        >
          ‹
        </button>
        <CanvasNameField
          key={canvasId}
          name={meta.name}
          onRename={(name) => workspace.updateCanvas(canvasId, { name })}
        />
        <span className="canvas-toolbar-spacer" />
        {linkFrom && <span className="canvas-hint">{tr("select-the-second-card")}</span>}
        {groupable && (
          <button
            type="button"
            className="canvas-tool"
            title={tr("group-the-selection")}
            aria-label={tr("create-a-group-from-the-selected-cards")}
            onClick={group}
          >
            □
          </button>
        )}
        {(selection.size > 0 || selectedEdge) && (
          <button
            type="button"
            className="canvas-tool"
            title={selectedEdge ? tr("delete-link") : tr("remove-selection-from-canvas")}
            aria-label={
              selectedEdge ? tr("delete-the-selected-link") : tr("delete-the-selected-cards")
            }
            onClick={deleteSelected}
          >
            ×
          </button>
        )}
        <button
          type="button"
          className={`canvas-tool canvas-tool-text${paletteOpen ? " active" : ""}`}
          aria-pressed={paletteOpen}
          onClick={() => setPaletteOpen((open) => !open)}
        >
          {tr("add-card")}
        </button>
        <button type="button" className="canvas-tool canvas-tool-text" onClick={showAll}>
          {tr("show-all")}
        </button>
        <button
          type="button"
          className="canvas-tool"
          title={tr("zoom-out")}
          aria-label={tr("zoom-out")}
          onClick={() => zoomBy(1 / ZOOM_BUTTON_FACTOR)}
        >
          −
        </button>
        <button
          type="button"
          className="canvas-tool canvas-zoom-value"
          title={tr("reset-zoom-to-100")}
          aria-label={tr("reset-zoom-to-100")}
          onClick={() => zoomBy(1 / view.current.zoom)}
        >
          {Math.round(viewport.zoom * 100)}%
        </button>
        <button
          type="button"
          className="canvas-tool"
          title={tr("zoom-in")}
          aria-label={tr("zoom-in")}
          onClick={() => zoomBy(ZOOM_BUTTON_FACTOR)}
        >
          +
        </button>
      </div>
      <div
        ref={stage}
        className="canvas-stage"
        {...{
          [CANVAS_DROP_ATTR]: canvasId,
          [CANVAS_X_ATTR]: viewport.x,
          [CANVAS_Y_ATTR]: viewport.y,
          [CANVAS_ZOOM_ATTR]: viewport.zoom,
        }}
        data-owns-swipe="always"
        style={{
          backgroundPosition: `${viewport.x}px ${viewport.y}px`,
          backgroundSize: `${24 * viewport.zoom}px ${24 * viewport.zoom}px`,
        }}
        onPointerDown={onStageDown}
        onPointerMove={onStageMove}
        onPointerUp={onStageUp}
        onPointerCancel={onStageUp}
      >
        <div
          className="canvas-world"
          style={{
            transform: `translate(${viewport.x}px, ${viewport.y}px) scale(${viewport.zoom})`,
          }}
        >
          <div className="canvas-layer canvas-layer-groups">{layers.groups}</div>
          <CanvasEdges
            zoom={viewport.zoom}
            nodes={byId}
            edges={data.edges}
            selectedEdge={selectedEdge}
            onSelectEdge={onSelectEdge}
          />
          <div className="canvas-layer canvas-layer-cards">{layers.cards}</div>
        </div>
        {marquee && (
          <div
            className="canvas-marquee"
            style={{
              left: Math.min(marquee.left, marquee.right),
              top: Math.min(marquee.top, marquee.bottom),
              width: Math.abs(marquee.right - marquee.left),
              height: Math.abs(marquee.bottom - marquee.top),
            }}
          />
        )}
        {stored.length === 0 && !paletteOpen && (
          <button type="button" className="canvas-empty" onClick={() => setPaletteOpen(true)}>
            <span>{tr("add-a-note-or-task")}</span>
            <span className="canvas-empty-hint">{tr("or-drag-it-here-from-a-side-panel")}</span>
          </button>
        )}
        {paletteOpen && (
          <CanvasPalette
            query={query}
            onQuery={setQuery}
            onChoose={(choice) => void choose(choice)}
            onClose={() => {
              setPaletteOpen(false);
              setQuery("");
            }}
          />
        )}
      </div>
    </div>
  );
}
