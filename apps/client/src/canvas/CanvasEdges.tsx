import { memo, type CSSProperties, type PointerEvent } from "react";
import type { CanvasEdge, CanvasNode } from "@mivo/core";
import { tr } from "../i18n";
import { arrowAngle, arrowPath, canvasEdgePoint } from "./geometry";

const STROKE = 1.25;
/** The arrowhead: 7 × 7 stroke widths, its tip at the origin, pointing along +x. */
const HEAD = `M 0 0 L ${-7 * STROKE} ${3.5 * STROKE} L ${-7 * STROKE} ${-3.5 * STROKE} Z`;

interface EdgesProps {
  nodes: ReadonlyMap<string, CanvasNode>;
  edges: readonly CanvasEdge[];
  selectedEdge: string | null;
  onSelectEdge: (id: string) => void;
}

/**
 * The arrows between cards, in world units. Lines and heads keep their size at every zoom without
 * drawing again: the lines do not scale their stroke, and the heads scale by the layer's inverse
 * zoom, a variable set on this layer alone (on the world it would restyle every card).
 */
export function CanvasEdges({ zoom, ...props }: EdgesProps & { zoom: number }) {
  return (
    <svg
      className="canvas-edges"
      aria-label={tr("links-between-cards")}
      role="group"
      style={{ "--canvas-inverse-zoom": 1 / zoom } as CSSProperties}
    >
      <EdgePaths {...props} />
    </svg>
  );
}

const EdgePaths = memo(function EdgePaths({
  nodes,
  edges,
  selectedEdge,
  onSelectEdge,
}: EdgesProps) {
  return (
    <>
      {edges.map((edge) => {
        const from = nodes.get(edge.from);
        const to = nodes.get(edge.to);
        if (!from || !to) return null;
        const start = canvasEdgePoint(from, to);
        const end = canvasEdgePoint(to, from);
        const d = arrowPath(start, end);
        const selected = edge.id === selectedEdge;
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
            <path className="canvas-edge-line" d={d} strokeWidth={selected ? 1.7 : STROKE} />
            {edge.arrow !== "none" && (
              <path
                className="canvas-edge-head"
                d={HEAD}
                style={{
                  transform: `translate(${end.x}px, ${end.y}px) rotate(${arrowAngle(start, end)}rad) scale(var(--canvas-inverse-zoom))`,
                }}
              />
            )}
          </g>
        );
      })}
    </>
  );
});
