import { memo, type PointerEvent } from "react";
import type { CanvasEdge, CanvasNode } from "@mivo/core";
import { tr } from "../i18n";
import { arrowHead, arrowPath, canvasEdgePoint } from "./geometry";

/** The arrowhead's length and width in stroke widths. */
const HEAD = 7;
const STROKE = 1.25;

/** The arrows between cards, in world units; lines keep their width at every zoom. */
export const CanvasEdges = memo(function CanvasEdges({
  nodes,
  edges,
  zoom,
  selectedEdge,
  onSelectEdge,
}: {
  nodes: ReadonlyMap<string, CanvasNode>;
  edges: readonly CanvasEdge[];
  zoom: number;
  selectedEdge: string | null;
  onSelectEdge: (id: string) => void;
}) {
  return (
    <svg className="canvas-edges" aria-label={tr("links-between-cards")} role="group">
      {edges.map((edge) => {
        const from = nodes.get(edge.from);
        const to = nodes.get(edge.to);
        if (!from || !to) return null;
        const start = canvasEdgePoint(from, to);
        const end = canvasEdgePoint(to, from);
        const d = arrowPath(start, end);
        const selected = edge.id === selectedEdge;
        const width = selected ? 1.7 : STROKE;
        return (
          <g
            key={edge.id}
            className={`canvas-edge${selected ? " selected" : ""}`}
            role="button"
            aria-label={tr("link-between-cards")}
            aria-pressed={selected}
          >
            <path
              className="canvas-edge-hit"
              d={d}
              strokeWidth={12}
              onPointerDown={(e: PointerEvent) => {
                if (e.button !== 0) return;
                e.stopPropagation();
                onSelectEdge(edge.id);
              }}
            />
            <path className="canvas-edge-line" d={d} strokeWidth={width} />
            {edge.arrow !== "none" && (
              <path
                className="canvas-edge-head"
                d={arrowHead(start, end, (HEAD * STROKE) / zoom)}
              />
            )}
          </g>
        );
      })}
    </svg>
  );
});
