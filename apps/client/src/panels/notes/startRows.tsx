import { useEffect, useLayoutEffect, useState, type ReactNode } from "react";
import { tr } from "../../i18n";
import type { ListSnapshot } from "../../storage/listSnapshot";
import { readListSnapshot, writeListSnapshot } from "../../storage/pageListSnapshot";
import { markStart } from "../../storage/startMarks";
import { MobileCreateButton } from "../../shell/MobileCreateButton";
import { MobileNavigation } from "../../shell/MobileNavigation";
import { MobileSearchButton } from "../../shell/MobileSearchButton";
import { moreViews } from "../../shell/mobileViews";
import { PinIcon, PublishIcon, SortIcon } from "../../ui/icons";
import { whenIdle } from "../../ui/whenIdle";
import { readNoteSort } from "./noteSort";
import { NotesSearchField, PhoneNotesHead } from "./PhoneNotesHead";
import { RowPreview } from "./RowPreview";

// A start with many notes spends seconds applying the space's root document before the notes list
// can be drawn. Meanwhile the rows the list showed last time are drawn from their snapshot. They
// are inert: a press could land on a note deleted or moved elsewhere since, and the person sees
// the editor say it is loading. The search field is live: what is typed there goes to the live
// list's field, with the focus, when it replaces these rows.

let typed: { value: string; focused: boolean } | null = null;

// The previews those rows showed: the live list shows them until the index has opened the texts,
// so a preview does not vanish and come back as the list replaces the rows.
let shownPreviews = new Map<string, { title: string; preview: string }>();

/** The preview last time's rows showed for the note, while its title is the same, or "". */
export function previewShownAtStart(noteId: string, title: string): string {
  const shown = shownPreviews.get(noteId);
  return shown !== undefined && shown.title === title ? shown.preview : "";
}

/** What was typed in the search field before the live list was drawn, or null. */
export function typedBeforeStart(): { value: string; focused: boolean } | null {
  return typed;
}

/** Forgets it, once the live list has taken it. */
export function forgetTypedBeforeStart(): void {
  typed = null;
}

/** What the space start shows where the notes list goes: last time's rows, or the loading line. */
export function StartingNotes(
  props:
    | { layout: "wide"; tagsShown: boolean; tasksShown: boolean }
    | { layout: "phone"; hiddenViews: readonly string[] },
) {
  const [snapshot, setSnapshot] = useState<ListSnapshot | null>(null);
  const [query, setQuery] = useState(() => typed?.value ?? "");
  useEffect(() => {
    let current = true;
    void readListSnapshot().then((read) => {
      // Rows in another order than the list will show would only shuffle when it comes.
      if (!current || !read || read.sort !== readNoteSort()) return;
      shownPreviews = new Map(read.rows.map((row) => [row.id, row]));
      setSnapshot(read);
    });
    return () => {
      current = false;
    };
  }, []);
  useLayoutEffect(() => {
    if (snapshot) markStart("rows");
  }, [snapshot]);

  if (!snapshot) return <div className="boot">{tr("loading")}</div>;
  const field = (autoFocus: boolean) => (
    <NotesSearchField
      value={query}
      autoFocus={autoFocus}
      onChange={(e) => {
        setQuery(e.target.value);
        typed = { value: e.target.value, focused: true };
      }}
      onFocus={(e) => (typed = { value: e.target.value, focused: true })}
      onBlur={(e) => (typed = { value: e.target.value, focused: false })}
    />
  );
  const sort = (
    <button type="button" className="icon-button notes-sort-button" disabled>
      <SortIcon />
    </button>
  );
  const list = <StartingList rows={snapshot.rows} searched={query.trim() !== ""} />;
  if (props.layout === "phone") {
    return (
      <PhoneStart
        hiddenViews={props.hiddenViews}
        field={field}
        sort={sort}
        list={list}
        closeSearch={() => {
          setQuery("");
          typed = null;
        }}
      />
    );
  }
  const { tagsShown, tasksShown } = props;
  return (
    <div
      className={`app app-starting${tagsShown ? "" : " app-tags-hidden"}`}
      data-testid="app-starting"
      aria-busy="true"
    >
      {tagsShown && <aside className="panel panel-tags" />}
      <div className="scene">
        <div className="scene-header" />
        <div className="scene-body">
          <aside className="panel panel-notes">
            <section className="notes-panel">
              <div className="notes-head">
                {field(false)}
                {sort}
                <button type="button" className="icon-button notes-new" disabled>
                  +
                </button>
              </div>
              {list}
            </section>
          </aside>
          <section className="panel panel-editor">
            <div className="panel-body editor-empty">{tr("loading")}</div>
          </section>
        </div>
      </div>
      {tasksShown && <aside className="panel panel-tasks" />}
    </div>
  );
}

function StartingList({ rows, searched }: { rows: ListSnapshot["rows"]; searched: boolean }) {
  return (
    <div className="notes-list notes-list-starting" role="list" inert>
      {searched ? (
        <p className="notes-empty">{tr("loading")}</p>
      ) : (
        rows.map((row, i) => (
          <div
            key={row.id}
            role="listitem"
            className={
              "note-row" + (row.pinned && rows[i + 1]?.pinned !== true ? " pin-separator" : "")
            }
          >
            <div className="note-row-line">
              <span className="note-row-title">{row.title || tr("untitled")}</span>
              {row.published && (
                <span className="note-row-published">
                  <PublishIcon size={12} />
                </span>
              )}
              {row.pinned && (
                <span className="note-row-pin">
                  <PinIcon size={12} filled />
                </span>
              )}
            </div>
            {row.preview && <RowPreview text={row.preview} />}
          </div>
        ))
      )}
    </div>
  );
}

// The phone's first screen as the narrow shell draws it: only the search stays live; opened, its
// field goes to the live list with what was typed.
function PhoneStart({
  hiddenViews,
  field,
  sort,
  list,
  closeSearch,
}: {
  hiddenViews: readonly string[];
  field: (autoFocus: boolean) => ReactNode;
  sort: ReactNode;
  list: ReactNode;
  closeSearch: () => void;
}) {
  const [searching, setSearching] = useState(() => typed !== null);
  const close = () => {
    closeSearch();
    setSearching(false);
  };
  const none = () => {};
  return (
    <div
      className="app app-narrow app-layout-compact app-scene-note app-starting"
      data-testid="app-starting"
      aria-busy="true"
    >
      <aside className="panel panel-notes mobile-notes">
        <section className="notes-panel mobile">
          <PhoneNotesHead
            title={tr("all-notes")}
            searching={searching}
            field={field(true)}
            sort={sort}
            onOpenLibrary={null}
            onSearch={() => setSearching(true)}
            onCloseSearch={close}
          />
          {list}
        </section>
      </aside>
      <div className="app-starting-inert" inert>
        <MobileSearchButton hidden={false} onPress={none} />
        <MobileCreateButton label={tr("new-note")} hidden={false} onPress={none} />
        <MobileNavigation
          view="note"
          hidden={false}
          calendarEnabled={!hiddenViews.includes("calendar")}
          moreViews={moreViews(hiddenViews)}
          moreOpen={false}
          expanded={false}
          onNotes={none}
          onTasks={none}
          onCalendar={none}
          onMore={none}
          onView={none}
        />
      </div>
    </div>
  );
}

/** How long the list must stay as it is before its snapshot is written. */
const SETTLE_MS = 2000;

let pending: (() => ListSnapshot) | null = null;
let settling: ReturnType<typeof setTimeout> | null = null;
let cancelIdle: (() => void) | null = null;
let written = "";
let watching = false;

function flush(): void {
  if (settling !== null) clearTimeout(settling);
  cancelIdle?.();
  settling = null;
  cancelIdle = null;
  const make = pending;
  pending = null;
  if (!make) return;
  const snapshot = make();
  const text = JSON.stringify(snapshot);
  if (text === written) return;
  written = text;
  writeListSnapshot(snapshot).catch(() => {
    // Only a start's first rows come from it; the next settled list tries again.
    if (written === text) written = "";
  });
}

/**
 * Keeps `make`'s rows as the list's snapshot once the list has stayed as it is for a while, in an
 * idle moment, and at once when the page goes: never on every change.
 */
export function scheduleListSnapshot(make: () => ListSnapshot): void {
  pending = make;
  if (!watching && typeof window !== "undefined") {
    watching = true;
    window.addEventListener("pagehide", flush);
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "hidden") flush();
    });
  }
  if (settling !== null) clearTimeout(settling);
  cancelIdle?.();
  cancelIdle = null;
  settling = setTimeout(() => {
    settling = null;
    cancelIdle = whenIdle(flush);
  }, SETTLE_MS);
}
