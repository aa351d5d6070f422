import {
  Fragment,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ChangeEvent,
  type MouseEvent,
  type PointerEvent,
} from "react";
import type { NoteFilter, NoteMeta } from "@mivo/core";
import { tr } from "../../i18n";
import type { TranslationKey } from "../../i18n/en";
import { useQuery } from "../../hooks/useQuery";
import { pageSpace } from "../../hooks/pageSpace";
import { CANVAS_DROP_ATTR, NOTE_DROP_ATTR, PINNED_NOTE_ATTR } from "../../drag/dropZones";
import { dropClass, useTreeDrag } from "../../drag/useTreeDrag";
import { markStart } from "../../storage/startMarks";
import { EmptyState } from "../../ui/EmptyState";
import { whenIdle } from "../../ui/whenIdle";
import { ROW_KEY_ATTR, useRowWindow } from "../../ui/useRowWindow";
import { MenuItem, PointerMenu, openOnPress } from "../../ui/PointerMenu";
import {
  NoteIcon,
  PinIcon,
  PublishIcon,
  SearchIcon,
  SortIcon,
  TagIcon,
  TrashIcon,
} from "../../ui/icons";
import {
  dropNoteOnZone,
  dropPinnedNote,
  emptyListKey,
  listEntries,
  matchingTaskCount,
  type NoteEntry,
} from "./noteList";
import {
  NOTE_SORT_LABELS,
  notePreview,
  readNoteSort,
  writeNoteSort,
  type NoteSort,
} from "./noteSort";
import { notesServices, type NotesServices } from "./notesServices";
import { SNAPSHOT_ROWS } from "../../storage/listSnapshot";
import {
  forgetTypedBeforeStart,
  previewShownAtStart,
  scheduleListSnapshot,
  typedBeforeStart,
} from "./startRows";
import { NotesSearchField, PhoneNotesHead } from "./PhoneNotesHead";
import { RowPreview } from "./RowPreview";
import "./notes.css";

/** A row's preview: from the index's text once it holds it, else what last time's rows showed. */
function rowPreview(services: NotesServices, note: NoteMeta, deck: boolean): string {
  return services.hasIndexedText(note.id)
    ? notePreview(services.indexedText(note.id), note.title, 160, deck)
    : previewShownAtStart(note.id, note.title);
}

export interface NotesPanelProps {
  selectedId: string | null;
  onSelect(id: string | null): void;
  filter: NoteFilter;
  onOpenGlobalSearch(query: string): void;
  mobile?: boolean;
  createInHead?: boolean;
  /** Phone: opens the Library from the list's head. */
  onOpenLibrary?: () => void;
}

const NOTE_ZONES = [NOTE_DROP_ATTR, CANVAS_DROP_ATTR] as const;
const MENU_WIDTH = 188;
const MENU_HEIGHT = 184;

function useIndexVersion(subscribeIndexedText: (listener: () => void) => () => void): number {
  const [version, setVersion] = useState(0);
  useEffect(() => subscribeIndexedText(() => setVersion((v) => v + 1)), [subscribeIndexedText]);
  return version;
}

function filterName(filter: NoteFilter): string {
  switch (filter.kind) {
    case "all":
      return tr("all-notes");
    case "tag":
      return filter.path;
    case "archive":
      return tr("archive");
    case "trash":
      return tr("trash");
    case "published":
      return tr("published");
    case "untagged":
      return tr("untagged");
  }
}

/** The notes list: filter, order, search, per-note actions, and note drags. */
export function NotesPanel({
  selectedId,
  onSelect,
  filter,
  onOpenGlobalSearch,
  mobile = false,
  createInHead = false,
  onOpenLibrary,
}: NotesPanelProps) {
  const ws = pageSpace().workspace;
  const services = notesServices.use();
  // Typed in the field the start drew before this list: kept, with the focus.
  const [typedAtStart] = useState(typedBeforeStart);
  const [query, setQuery] = useState(typedAtStart?.value ?? "");
  // On a phone the field stands only while searching: one opened at start stays open.
  const [searching, setSearching] = useState(mobile && typedAtStart !== null);
  const [sort, setSort] = useState<NoteSort>(readNoteSort);
  const [sortOpen, setSortOpen] = useState<{ x: number; y: number } | null>(null);
  const [menu, setMenu] = useState<{ id: string; x: number; y: number } | null>(null);
  const indexVersion = useIndexVersion(services.subscribeIndexedText);
  const sortRef = useRef<HTMLButtonElement>(null);
  const filterKey = JSON.stringify(filter);
  const shelf = filter.kind === "archive" || filter.kind === "trash";

  const searched = query.trim() !== "";
  // Texts matter to the rows only while a query is typed: previews follow them row by row.
  const entries = useQuery(
    () => listEntries(ws, services, filter, query, sort),
    [filterKey, query, sort, searched ? indexVersion : 0],
  );
  const taskCount = useQuery(() => matchingTaskCount(ws, query), [query]);
  const listRef = useRef<HTMLDivElement>(null);
  // The row holding the keyboard focus stays drawn when scrolled away, so the focus stays in it.
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const keys = useMemo(() => entries.map((e) => e.note.id), [entries]);

  const drag = useTreeDrag({
    attr: shelf ? undefined : PINNED_NOTE_ATTR,
    onDrop: (id, target) => void dropPinnedNote(ws, id, target),
    externalAttr: NOTE_ZONES,
    onExternalDrop: (id, zone, point) =>
      void dropNoteOnZone(ws, id, zone, point, {
        services,
        openId: selectedId,
        clearSelection: () => onSelect(null),
      }),
  });
  useLayoutEffect(() => {
    if (entries.length > 0) markStart("list");
  }, [entries.length]);
  // The first query would make a search document of every note, its title and tags folded, while
  // the key waits: they are made in the first idle moment after the list is drawn, and those of
  // texts opened since in the next one.
  const drawn = entries.length > 0;
  // A rest begun over this list ends with it (a space left, the layout changed).
  useEffect(() => leaveRow, []);
  useEffect(() => {
    if (drawn) return whenIdle(() => void services.searchDocs());
  }, [drawn, indexVersion, services]);
  // In the commit that drew the list: a key pressed right after it lands in the field.
  useLayoutEffect(() => {
    forgetTypedBeforeStart();
    if (!typedAtStart?.focused) return;
    const field = document.querySelector<HTMLInputElement>(".notes-panel .notes-search");
    field?.focus();
    field?.setSelectionRange(field.value.length, field.value.length);
  }, [typedAtStart]);
  // What a start draws before this list: the first rows of every note, without a query.
  const snapshotted = filter.kind === "all" && !searched;
  useEffect(() => {
    if (!snapshotted) return;
    scheduleListSnapshot(() => ({
      sort,
      rows: entries.slice(0, SNAPSHOT_ROWS).map(({ note }) => ({
        id: note.id,
        title: note.title,
        preview: rowPreview(services, note, ws.isDeckNote(note)),
        pinned: note.pinned === true,
        published: Boolean(note.published),
      })),
    }));
  }, [snapshotted, entries, sort, indexVersion, services, ws]);
  const windowed = useRowWindow({
    keys,
    scroller: listRef,
    keep: [drag.state.draggingId],
    focused: focusedId,
  });

  // The same handler every time, so that the field is not updated when the list is drawn again.
  const onQueryTyped = useCallback(
    (e: ChangeEvent<HTMLInputElement>) => setQuery(e.target.value),
    [],
  );

  const create = () => {
    const note = ws.createNote(filter.kind === "tag" ? { tags: [filter.path] } : {});
    setQuery("");
    onSelect(note.id);
  };
  const closeSearch = () => {
    setQuery("");
    setSearching(false);
  };
  const canCreate = filter.kind !== "trash";

  const sortButton = (
    <button
      ref={sortRef}
      type="button"
      className="icon-button notes-sort-button"
      title={tr("order-value", {
        order: tr(
          NOTE_SORT_LABELS.find((o) => o.sort === sort)!.label as TranslationKey,
        ).toLowerCase(),
      })}
      aria-label={tr("note-order")}
      aria-haspopup="menu"
      aria-expanded={sortOpen !== null}
      {...openOnPress(() => {
        setSortOpen((open) => {
          if (open) return null;
          const rect = sortRef.current?.getBoundingClientRect();
          return { x: rect?.left ?? 0, y: rect?.bottom ?? 0 };
        });
      })}
    >
      <SortIcon />
    </button>
  );
  const plus = (
    <button
      type="button"
      className="icon-button notes-new"
      title={tr("new-note")}
      aria-label={tr("new-note")}
      onClick={create}
    >
      +
    </button>
  );
  const searchField = (autoFocus: boolean) => (
    <NotesSearchField value={query} autoFocus={autoFocus} onChange={onQueryTyped} />
  );

  let head;
  if (!mobile) {
    head = (
      <div className="notes-head">
        {searchField(false)}
        {sortButton}
        {canCreate && plus}
      </div>
    );
  } else {
    head = (
      <PhoneNotesHead
        title={filterName(filter)}
        searching={searching}
        field={searching && searchField(true)}
        sort={sortButton}
        create={createInHead && canCreate && plus}
        onOpenLibrary={onOpenLibrary}
        onSearch={() => setSearching(true)}
        onCloseSearch={closeSearch}
      />
    );
  }

  const menuNote = menu ? ws.getNote(menu.id) : undefined;
  const emptyText = tr(emptyListKey(filter, query) as TranslationKey);

  return (
    <section className={`notes-panel${mobile ? " mobile" : ""}`}>
      {head}
      <div
        ref={listRef}
        className="notes-list"
        role="list"
        onFocus={(e) => {
          const row = e.target instanceof Element ? e.target.closest(`[${ROW_KEY_ATTR}]`) : null;
          const id = row?.getAttribute(ROW_KEY_ATTR) ?? null;
          setFocusedId(id);
          if (id !== null && id !== selectedId) readAhead(id);
        }}
        onBlur={(e) => {
          if (!(e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget))) {
            setFocusedId(null);
          }
        }}
      >
        {entries.length === 0 &&
          (mobile ? (
            <EmptyState icon={<NoteIcon size={28} />} title={emptyText} />
          ) : (
            <p className="notes-empty">{emptyText}</p>
          ))}
        {windowed.rows.map(({ index: i, key, before }) => {
          const entry = entries[i]!;
          return (
            <Fragment key={key}>
              {before > 0 && <div className="notes-list-gap" style={{ height: before }} />}
              <NoteRow
                entry={entry}
                position={i + 1}
                count={entries.length}
                shelf={filter.kind === "archive" || filter.kind === "trash" ? filter.kind : null}
                searching={query.trim() !== ""}
                selected={entry.note.id === selectedId}
                separator={
                  !shelf && entry.note.pinned === true && entries[i + 1]?.note.pinned !== true
                }
                dragging={drag.state.draggingId === entry.note.id}
                dropLine={dropClass(drag.state.target, entry.note.id)}
                onPointerDown={(e) => {
                  if (
                    e.target instanceof Element &&
                    e.target.closest("button, input, textarea, a")
                  ) {
                    return;
                  }
                  drag.onPointerDown(entry.note.id, e);
                  if (e.button === 0 && entry.note.id !== selectedId)
                    void warmNoteBody(entry.note.id);
                }}
                onPointerEnter={() => {
                  if (entry.note.id !== selectedId) restOnRow(entry.note.id);
                }}
                onPointerLeave={leaveRow}
                onClick={() => {
                  if (!drag.shouldSuppressClick()) onSelect(entry.note.id);
                }}
                onContextMenu={(e) => {
                  e.preventDefault();
                  setMenu({
                    id: entry.note.id,
                    x: Math.min(e.clientX, window.innerWidth - MENU_WIDTH),
                    y: Math.min(e.clientY, window.innerHeight - MENU_HEIGHT),
                  });
                }}
                onClearIfOpen={() => {
                  if (entry.note.id === selectedId) onSelect(null);
                }}
              />
            </Fragment>
          );
        })}
        {windowed.after > 0 && (
          <div className="notes-list-gap" style={{ height: windowed.after }} />
        )}
        {query.trim() !== "" && taskCount > 0 && (
          <button
            type="button"
            className="notes-in-tasks"
            onClick={() => onOpenGlobalSearch(query)}
          >
            {tr("in-tasks-value", { count: taskCount })} ›
          </button>
        )}
      </div>
      {sortOpen && (
        <PointerMenu
          x={sortOpen.x}
          y={sortOpen.y}
          label={tr("note-order")}
          onClose={() => setSortOpen(null)}
        >
          {NOTE_SORT_LABELS.map((o) => (
            <MenuItem
              key={o.sort}
              role="menuitemradio"
              aria-checked={o.sort === sort}
              onClick={() => {
                setSort(o.sort);
                writeNoteSort(o.sort);
              }}
            >
              {tr(o.label as TranslationKey)}
            </MenuItem>
          ))}
        </PointerMenu>
      )}
      {menu && menuNote && (
        <NoteMenu
          note={menuNote}
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          clearIfOpen={() => {
            if (menuNote.id === selectedId) onSelect(null);
          }}
        />
      )}
    </section>
  );
}

/**
 * Starts reading a note's body at the press on its row rather than at the click after it: the
 * editor then finds it loaded, or nearly. Held until loaded, it then rests open for the editor
 * (the resting bodies are few, so one never shown is closed in turn). Settles once let go.
 */
function warmNoteBody(noteId: string): Promise<void> {
  try {
    const body = pageSpace().openNoteBody(noteId);
    return body.loaded.then(
      () => body.release(),
      () => body.release(),
    );
  } catch {
    // The editor's own opening, on the click, meets the same failure and shows it.
    return Promise.resolve();
  }
}

// A row the pointer enters, or the keyboard reaches, is likely the next one opened: its body is
// read ahead (a first opening of a note's database takes WebKit tens of milliseconds). One at a
// time, and of the rows passed over meanwhile only the last, so that sweeping the pointer down
// the list neither opens dozens of databases nor queues the click's own read behind them.
let aheadLoading = false;
let aheadNext: string | null = null;

// Only a row the pointer rests on is read ahead: WebKit keeps every note database a page opened
// until the page goes, so a pointer passing over rows must not open theirs.
export const REST_BEFORE_READ_AHEAD_MS = 50;
let restTimer: ReturnType<typeof setTimeout> | null = null;

function restOnRow(noteId: string): void {
  leaveRow();
  restTimer = setTimeout(() => {
    restTimer = null;
    readAhead(noteId);
  }, REST_BEFORE_READ_AHEAD_MS);
}

function leaveRow(): void {
  if (restTimer !== null) clearTimeout(restTimer);
  restTimer = null;
}

function readAhead(noteId: string): void {
  if (aheadLoading) {
    aheadNext = noteId;
    return;
  }
  // A row passed over while another loaded may have gone since (deleted here or elsewhere).
  if (!pageSpace().workspace.getNote(noteId)) return;
  aheadLoading = true;
  void warmNoteBody(noteId).then(() => {
    aheadLoading = false;
    const next = aheadNext;
    aheadNext = null;
    if (next !== null) readAhead(next);
  });
}

function NoteRow({
  entry,
  position,
  count,
  shelf,
  searching,
  selected,
  separator,
  dragging,
  dropLine,
  onPointerDown,
  onPointerEnter,
  onPointerLeave,
  onClick,
  onContextMenu,
  onClearIfOpen,
}: {
  entry: NoteEntry;
  /** Where the row stands in the whole list, counted from 1, and of how many. */
  position: number;
  count: number;
  shelf: "archive" | "trash" | null;
  searching: boolean;
  selected: boolean;
  separator: boolean;
  dragging: boolean;
  dropLine: string;
  onPointerDown(e: PointerEvent<HTMLDivElement>): void;
  onPointerEnter(): void;
  onPointerLeave(): void;
  onClick(): void;
  onContextMenu(e: MouseEvent<HTMLDivElement>): void;
  onClearIfOpen(): void;
}) {
  const ws = pageSpace().workspace;
  const services = notesServices.use();
  const { note, snippet } = entry;
  const deck = ws.isDeckNote(note);
  // Drawn again on every note switch, a row reads its text only once some indexed text changed:
  // the index keeps texts case-folded, and unfolding one costs more than the rest of the row.
  const textVersion = snippet || searching ? -1 : services.indexedTextVersion();
  const preview = useMemo(
    () => (snippet || searching ? snippet : rowPreview(services, note, deck)),
    [snippet, searching, textVersion, services, note.id, note.title, deck],
  );
  const pinnedRow = !shelf && note.pinned === true;
  const classes =
    "note-row" +
    (selected ? " selected" : "") +
    (separator ? " pin-separator" : "") +
    (dragging ? " dragging" : "") +
    dropLine;
  return (
    <div
      role="listitem"
      aria-posinset={position}
      aria-setsize={count}
      {...{ [ROW_KEY_ATTR]: note.id }}
      className={classes}
      {...(pinnedRow ? { [PINNED_NOTE_ATTR]: note.id } : {})}
      // The row is its one stop for Tab: its buttons are the pointer's; the keyboard has the same
      // actions in the row's menu (the context-menu key).
      tabIndex={0}
      onPointerDown={onPointerDown}
      onPointerEnter={onPointerEnter}
      onPointerLeave={onPointerLeave}
      onClick={onClick}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget) return;
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          onClick();
        } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
          // The window keeps the focused row's neighbours drawn, so the next row is there.
          const step = e.key === "ArrowDown" ? "nextElementSibling" : "previousElementSibling";
          let next = e.currentTarget[step];
          while (next && !next.hasAttribute(ROW_KEY_ATTR)) next = next[step];
          if (next instanceof HTMLElement) {
            e.preventDefault();
            next.focus();
          }
        }
      }}
      onContextMenu={onContextMenu}
    >
      <div className="note-row-line">
        <span className="note-row-title">{note.title || tr("untitled")}</span>
        {note.published && (
          <span
            className="note-row-published"
            title={tr("note-is-published")}
            aria-label={tr("published-2")}
          >
            <PublishIcon size={12} />
          </span>
        )}
        {pinnedRow && (
          <button
            type="button"
            className="note-row-pin"
            tabIndex={-1}
            title={tr("unpin")}
            aria-label={tr("unpin-note")}
            onClick={() => ws.unpinNote(note.id)}
          >
            <PinIcon size={12} filled />
          </button>
        )}
        {shelf && (
          <span className="note-row-actions">
            <button
              type="button"
              tabIndex={-1}
              title={tr(shelf === "trash" ? "restore" : "restore-from-archive")}
              aria-label={tr(shelf === "trash" ? "restore" : "restore-from-archive")}
              onClick={() =>
                shelf === "trash" ? ws.restoreNote(note.id) : ws.unarchiveNote(note.id)
              }
            >
              ↺
            </button>
            {shelf === "archive" ? (
              <button
                type="button"
                tabIndex={-1}
                title={tr("move-to-trash")}
                aria-label={tr("move-to-trash")}
                onClick={() => {
                  ws.transact(() => {
                    ws.unarchiveNote(note.id);
                    ws.trashNote(note.id);
                  });
                  onClearIfOpen();
                }}
              >
                <TrashIcon size={12} />
              </button>
            ) : (
              <button
                type="button"
                tabIndex={-1}
                title={tr("delete-permanently")}
                aria-label={tr("delete-permanently")}
                onClick={() => {
                  onClearIfOpen();
                  void services.purgeNoteCompletely(note.id);
                }}
              >
                ×
              </button>
            )}
          </span>
        )}
      </div>
      {preview && <RowPreview text={preview} />}
    </div>
  );
}

function NoteMenu({
  note,
  x,
  y,
  onClose,
  clearIfOpen,
}: {
  note: NoteMeta;
  x: number;
  y: number;
  onClose(): void;
  clearIfOpen(): void;
}) {
  const ws = pageSpace().workspace;
  const services = notesServices.use();
  const trashed = note.deletedAt !== undefined;
  const archived = note.archived === true;
  const live = !trashed && !archived;
  return (
    <PointerMenu x={x} y={y} onClose={onClose}>
      {services.isDesktopWindowingAvailable() && !trashed && (
        <MenuItem onClick={() => services.openNoteWindow(note.id, note.title)}>
          {tr("open-in-a-new-window")}
        </MenuItem>
      )}
      {live && (
        <MenuItem onClick={() => (note.pinned ? ws.unpinNote(note.id) : ws.pinNote(note.id))}>
          {tr(note.pinned ? "unpin" : "pin")}
        </MenuItem>
      )}
      {!trashed && (
        <MenuItem onClick={() => ws.setNoteOpenAtEnd(note.id, note.openAtEnd !== true)}>
          {tr(note.openAtEnd ? "open-at-the-start" : "open-at-the-end")}
        </MenuItem>
      )}
      {live && !ws.isDeckNote(note) && (
        <MenuItem onClick={() => ws.setNoteDeck(note.id, true)}>{tr("make-a-deck")}</MenuItem>
      )}
      <MenuItem
        onClick={() =>
          trashed
            ? ws.restoreNote(note.id)
            : archived
              ? ws.unarchiveNote(note.id)
              : ws.archiveNote(note.id)
        }
      >
        {tr(trashed ? "restore" : archived ? "restore-from-archive" : "archive-2")}
      </MenuItem>
      <MenuItem
        danger
        onClick={() => {
          if (trashed) {
            clearIfOpen();
            void services.purgeNoteCompletely(note.id);
          } else {
            ws.transact(() => {
              ws.unarchiveNote(note.id);
              ws.trashNote(note.id);
            });
            clearIfOpen();
          }
        }}
      >
        {tr(trashed ? "delete-permanently" : "delete")}
      </MenuItem>
    </PointerMenu>
  );
}
