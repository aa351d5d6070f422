import { useState, type FormEvent, type MouseEvent } from "react";
import type { CanvasData } from "@mivo/core";
import { tr, trCount } from "../i18n";
import { pageSpace } from "../hooks/pageSpace";
import { useQuery } from "../hooks/useQuery";
import { CanvasIcon } from "../ui/icons";
import { MenuItem, PointerMenu } from "../ui/PointerMenu";
import { useArmedConfirm } from "../ui/useArmedConfirm";
import { thumbnailBoxes } from "./geometry";

/** The tile menu's corner keeps this far from the window's edges. */
const MENU_EDGE = { left: 8, top: 8, right: 220, bottom: 70 };

/** Where the one-item menu opens for a press at (x, y). */
export function galleryMenuPlace(
  x: number,
  y: number,
  window: { width: number; height: number },
): { x: number; y: number } {
  return {
    x: Math.max(MENU_EDGE.left, Math.min(x, window.width - MENU_EDGE.right)),
    y: Math.max(MENU_EDGE.top, Math.min(y, window.height - MENU_EDGE.bottom)),
  };
}

function Thumbnail({ data }: { data: CanvasData }) {
  if (data.nodes.length === 0) {
    return (
      <span className="canvas-thumb-empty">
        <CanvasIcon size={28} />
      </span>
    );
  }
  const boxes = thumbnailBoxes(data.nodes);
  return (
    <>
      {boxes.map((box, i) => {
        const kind = data.nodes[i]!.kind;
        return (
          <span
            key={data.nodes[i]!.id}
            className={`canvas-thumb-box canvas-thumb-${kind}`}
            style={{
              left: `${box.left}%`,
              top: `${box.top}%`,
              width: `${box.width}%`,
              height: `${box.height}%`,
            }}
          />
        );
      })}
    </>
  );
}

/** The gallery: a create tile, then one tile per canvas, newest change first. */
export function CanvasGallery({ onSelectCanvas }: { onSelectCanvas: (id: string | null) => void }) {
  const { workspace } = pageSpace();
  const canvases = useQuery(() =>
    workspace.listCanvases().map((meta) => workspace.canvasData(meta.id)!),
  );
  const [name, setName] = useState("");
  const [menu, setMenu] = useState<{ id: string; x: number; y: number } | null>(null);
  const armed = useArmedConfirm();

  const create = (event: FormEvent) => {
    event.preventDefault();
    const trimmed = name.trim();
    if (!trimmed) return;
    const canvas = workspace.createCanvas({ name: trimmed });
    setName("");
    onSelectCanvas(canvas.id);
  };

  const openMenu = (id: string, event: MouseEvent) => {
    event.preventDefault();
    armed.disarm();
    setMenu({
      id,
      ...galleryMenuPlace(event.clientX, event.clientY, {
        width: window.innerWidth,
        height: window.innerHeight,
      }),
    });
  };
  const closeMenu = () => {
    armed.disarm();
    setMenu(null);
  };

  return (
    <div className="canvas-gallery">
      <div className="canvas-gallery-inner">
        <header className="canvas-gallery-head">
          <div>
            <h2>{tr("canvases")}</h2>
            <p>{tr("separate-workspaces-for-notes-and-tasks")}</p>
          </div>
          <span className="canvas-gallery-count">{canvases.length || ""}</span>
        </header>
        <div className="canvas-gallery-grid">
          <form className="canvas-tile canvas-tile-create" onSubmit={create}>
            <input
              value={name}
              onChange={(e) => setName(e.target.value)}
              placeholder={tr("new-canvas")}
              aria-label={tr("new-canvas-name")}
            />
            <span className="canvas-tile-hint">{tr("enter-create")}</span>
          </form>
          {canvases.map((data) => (
            <div
              key={data.meta.id}
              className="canvas-tile"
              onContextMenu={(e) => openMenu(data.meta.id, e)}
            >
              <button
                type="button"
                className="canvas-thumb"
                aria-label={tr("open-canvas-value", { name: data.meta.name })}
                onClick={() => onSelectCanvas(data.meta.id)}
              >
                <Thumbnail data={data} />
              </button>
              <button
                type="button"
                className="canvas-tile-name"
                onClick={() => onSelectCanvas(data.meta.id)}
              >
                {data.meta.name}
              </button>
              <span className="canvas-tile-count">
                {data.nodes.length ? trCount("value-cards", data.nodes.length) : tr("empty-2")}
              </span>
            </div>
          ))}
        </div>
        {canvases.length === 0 && (
          <p className="canvas-gallery-empty">{tr("create-your-first-workspace-right-here")}</p>
        )}
      </div>
      {menu && (
        <PointerMenu x={menu.x} y={menu.y} onClose={closeMenu}>
          <MenuItem
            danger
            onClick={(event) => {
              // The first press only arms: the menu stays for the second.
              if (!armed.armed) event.stopPropagation();
              armed.press(() => {
                workspace.deleteCanvas(menu.id);
                setMenu(null);
              });
            }}
          >
            {armed.armed ? tr("delete-canvas") : tr("delete-canvas-2")}
          </MenuItem>
        </PointerMenu>
      )}
    </div>
  );
}
