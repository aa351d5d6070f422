import type { Task } from "@mivo/core";
import { CanvasGallery } from "./CanvasGallery";
import { CanvasWorkspace } from "./CanvasWorkspace";
import "./canvas.css";

/** What the shell gives the canvas view. */
export interface CanvasPanelProps {
  canvasId: string | null;
  onSelectCanvas: (id: string | null) => void;
  onOpenNote: (id: string) => void;
  onOpenTask: (task: Task) => void;
  onOpenWikiLink: (target: string) => void;
}

/** The canvas view: the workspace of the open canvas, else the gallery of canvases. */
export function CanvasPanel(props: CanvasPanelProps) {
  return (
    <div className="panel panel-scene panel-canvas">
      {props.canvasId === null ? (
        <CanvasGallery onSelectCanvas={props.onSelectCanvas} />
      ) : (
        // A view per canvas: opening another starts from its stored viewport with nothing picked.
        <CanvasWorkspace key={props.canvasId} {...props} canvasId={props.canvasId} />
      )}
    </div>
  );
}
