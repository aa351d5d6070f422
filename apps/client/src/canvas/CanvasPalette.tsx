import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { isActiveNote, type Workspace } from "@mivo/core";
import { tr } from "../i18n";
import { pageSpace } from "../hooks/pageSpace";
import { useQuery } from "../hooks/useQuery";
import { listedNotes } from "../storage/listedNotes";
import type { CanvasServices } from "./canvasServices";
import { composing } from "../ui/ModalActions";

/** At most this many notes and tasks are offered. */
export const PALETTE_NOTES = 30;
export const PALETTE_TASKS = 40;

/** What choosing a palette row adds. */
export type PaletteChoice =
  | { kind: "new-note" }
  | { kind: "new-task" }
  | { kind: "note"; id: string }
  | { kind: "task"; id: string };

/** The palette's query: trimmed and lower-cased by the same rules in every language. */
export function paletteQuery(raw: string): string {
  return raw.trim().toLocaleLowerCase("ru");
}

/** The first `limit` items that `keep` holds for, in order: the rest are never looked at. */
function firstOf<T>(items: Iterable<T>, limit: number, keep: (item: T) => boolean): T[] {
  const out: T[] = [];
  for (const item of items) {
    if (out.length === limit) break;
    if (keep(item)) out.push(item);
  }
  return out;
}

/** The notes and tasks a query offers, live ones only, within the limits. */
export function paletteMatches(ws: Workspace, query: string) {
  const q = paletteQuery(query);
  const hit = (title: string) => title.toLocaleLowerCase("ru").includes(q);
  // The list read once per change of the space, not every note's fields again at each key.
  const notes = firstOf(listedNotes(ws), PALETTE_NOTES, (n) => isActiveNote(n) && hit(n.title));
  const tasks = firstOf(
    ws.listTasks(),
    PALETTE_TASKS,
    (t) => t.archivedAt === undefined && t.deletedAt === undefined && hit(t.title),
  );
  return { notes, tasks };
}

/**
 * Makes what a palette row stands for and answers the card's note or task: a new note is born with
 * its body (a heading of the query), a new task with the query as its title.
 */
export async function paletteEntity(
  ws: Workspace,
  services: CanvasServices,
  choice: PaletteChoice,
  query: string,
): Promise<{ kind: "note" | "task"; refId: string }> {
  const title = query.trim();
  switch (choice.kind) {
    case "new-note": {
      const note = await services.createNoteWithBody(
        title ? `# ${title}\n\n` : "",
        title ? { title } : {},
      );
      return { kind: "note", refId: note.id };
    }
    case "new-task":
      return { kind: "task", refId: ws.createTask({ title: title || tr("new-task-2") }).id };
    default:
      return { kind: choice.kind, refId: choice.id };
  }
}

/** The palette: a search over notes and tasks, and rows that create one. */
export function CanvasPalette({
  query,
  onQuery,
  onChoose,
  onClose,
}: {
  query: string;
  onQuery: (query: string) => void;
  onChoose: (choice: PaletteChoice) => void;
  onClose: () => void;
}) {
  const { workspace } = pageSpace();
  const field = useRef<HTMLInputElement>(null);
  const matches = useQuery(() => paletteMatches(workspace, query), [query]);
  const title = query.trim();
  useEffect(() => field.current?.focus(), []);
  const rows = useMemo(
    () => [
      {
        key: "new-note",
        choice: { kind: "new-note" } as PaletteChoice,
        label: title ? tr("new-note-value", { title }) : tr("new-note"),
        mark: tr("create"),
      },
      {
        key: "new-task",
        choice: { kind: "new-task" } as PaletteChoice,
        label: title ? tr("new-task-value", { title }) : tr("new-task-2"),
        mark: tr("create"),
      },
      ...matches.notes.map((n) => ({
        key: `n${n.id}`,
        choice: { kind: "note", id: n.id } as PaletteChoice,
        label: n.title || tr("untitled"),
        mark: tr("note-2"),
      })),
      ...matches.tasks.map((t) => ({
        key: `t${t.id}`,
        choice: { kind: "task", id: t.id } as PaletteChoice,
        label: t.title || tr("untitled"),
        mark: tr("task-2"),
      })),
    ],
    [matches, title],
  );

  // The row Enter adds; a new query starts again from the first.
  const [active, setActive] = useState(0);
  useEffect(() => setActive(0), [query]);
  const current = Math.min(active, rows.length - 1);
  const listId = useId();
  const rowId = (index: number) => `${listId}-${index}`;
  useEffect(() => {
    document.getElementById(rowId(current))?.scrollIntoView?.({ block: "nearest" });
  });

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (composing(e)) return;
    const step = { ArrowDown: 1, ArrowUp: -1 }[e.key];
    if (step !== undefined) {
      e.preventDefault();
      setActive((current + step + rows.length) % rows.length);
    } else if (e.key === "Enter") {
      e.preventDefault();
      const row = rows[current];
      if (row) onChoose(row.choice);
    } else if (e.key === "Escape") {
      e.preventDefault();
      onClose();
    }
  };

  return (
    <div className="canvas-palette" role="dialog" aria-label={tr("add-to-canvas")}>
      <div className="canvas-palette-head">
        <input
          ref={field}
          value={query}
          role="combobox"
          aria-expanded="true"
          aria-controls={listId}
          aria-activedescendant={rowId(current)}
          placeholder={tr("find-a-note-or-task")}
          aria-label={tr("find-a-note-or-task")}
          onChange={(e) => onQuery(e.target.value)}
          onKeyDown={onKey}
        />
        <button type="button" aria-label={tr("close")} title={tr("close")} onClick={onClose}>
          ×
        </button>
      </div>
      <div className="canvas-palette-list" id={listId} role="listbox">
        {rows.map((row, index) => (
          <button
            key={row.key}
            id={rowId(index)}
            type="button"
            role="option"
            aria-selected={index === current}
            className={`canvas-palette-row${index === current ? " active" : ""}`}
            onClick={() => onChoose(row.choice)}
            onPointerMove={() => setActive(index)}
          >
            <span className="canvas-palette-label">{row.label}</span>
            <span className="canvas-palette-mark">{row.mark}</span>
          </button>
        ))}
      </div>
    </div>
  );
}
