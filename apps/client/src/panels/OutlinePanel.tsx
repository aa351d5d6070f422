import { useMemo } from "react";
import { buildOutline, parseHeadings, type OutlineNode } from "@mivo/core";
import { revealHeading } from "../editor/activeSurface";
import { useNoteText } from "../hooks/useNoteText";
import { tr } from "../i18n";
import "./notePanels.css";

/** The indent of a heading's row: by its level, not its depth in the tree. */
export function outlineIndent(level: number): number {
  return 12 + (level - 1) * 12;
}

function flatten(nodes: readonly OutlineNode[], out: OutlineNode[] = []): OutlineNode[] {
  for (const node of nodes) {
    out.push(node);
    flatten(node.children, out);
  }
  return out;
}

/** The note's table of contents; a press moves the editor or the reading view to that heading. */
export function OutlinePanel({
  noteId,
  onNavigate,
  onClose,
}: {
  noteId: string;
  onNavigate?: () => void;
  onClose?: () => void;
}) {
  const text = useNoteText(noteId, 300);
  const rows = useMemo(() => flatten(buildOutline(parseHeadings(text))), [text]);
  return (
    <div className="outline-panel">
      <div className="panel-head outline-head">
        <span className="outline-title">{tr("outline")}</span>
        {onClose && (
          <button
            type="button"
            className="icon-button"
            title={tr("close-outline")}
            aria-label={tr("close-outline")}
            onClick={onClose}
          >
            ×
          </button>
        )}
      </div>
      {rows.length === 0 ? (
        <div className="outline-empty">
          {tr("no-headings-yet-a-line-beginning-with-becomes-a-heading")}
        </div>
      ) : (
        <div className="outline-rows">
          {rows.map((h) => (
            <button
              type="button"
              key={h.index}
              className={`outline-row level-${h.level}`}
              style={{ paddingLeft: outlineIndent(h.level) }}
              title={h.text}
              dir="auto"
              onClick={() => {
                revealHeading(h.from, h.index);
                onNavigate?.();
              }}
            >
              {h.text}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
