import { useEffect, useId, useMemo, useRef, useState } from "react";
import { diffLines, type DiffLine, type NoteVersion } from "@mivo/core";
import { tr, useLanguage } from "../../i18n";
import { pageSpace } from "../../hooks/pageSpace";
import { useQuery } from "../../hooks/useQuery";
import { AskDialog } from "../../ui/AskDialog";
import { useBackdropClose } from "../../ui/useBackdropClose";
import { useEscapeClose } from "../../ui/useEscapeClose";
import { formatMoment } from "./formatMoment";
import { versionsServices } from "./versionsServices";
import "./versions.css";

/** A text that is still being read, was read, or could not be read. */
type Reading = { state: "reading" } | { state: "read"; text: string } | { state: "failed" };

const READING: Reading = { state: "reading" };

function MarkButton(props: { mark: NoteVersion; selected: boolean; onSelect(): void }) {
  const { mark, selected, onSelect } = props;
  return (
    <button
      type="button"
      className={`versions-mark${selected ? " selected" : ""}${mark.label ? " named" : ""}`}
      aria-pressed={selected}
      onClick={onSelect}
    >
      {mark.label ? (
        <>
          <span className="versions-mark-label">{mark.label}</span>
          <span className="versions-mark-time">{formatMoment(mark.at)}</span>
        </>
      ) : (
        <span className="versions-mark-time">
          <span className="versions-mark-dot" aria-hidden="true">
            ·
          </span>
          {formatMoment(mark.at)}
        </span>
      )}
    </button>
  );
}

// Rows go in blocks that the engine lays out only when they scroll into view: a long note's
// comparison is thousands of rows, and all of them stay in the document for selection and copying.
const BLOCK_ROWS = 100;

function RowBlock({ lines }: { lines: DiffLine[] }) {
  return (
    <div
      className="versions-block"
      style={{ containIntrinsicBlockSize: `auto ${lines.length * 18}px` }}
    >
      {lines.map((line, i) => (
        <div key={i} className={`versions-line versions-line-${line.kind}`}>
          {line.text === "" ? " " : line.text}
        </div>
      ))}
    </div>
  );
}

function Comparison({ lines }: { lines: DiffLine[] }) {
  if (lines.length === 0) {
    return <p className="versions-empty">{tr("the-text-is-identical-to-the-current-version")}</p>;
  }
  const blocks: DiffLine[][] = [];
  for (let i = 0; i < lines.length; i += BLOCK_ROWS) blocks.push(lines.slice(i, i + BLOCK_ROWS));
  return (
    <div className="versions-diff">
      {blocks.map((block, i) => (
        <RowBlock key={i} lines={block} />
      ))}
    </div>
  );
}

interface VersionsDialogProps {
  noteId: string;
  onClose: () => void;
}

/** The open note's history: its marks, what changed since the selected one, restore and names. */
export function VersionsDialog(props: VersionsDialogProps) {
  // Another note opened under the dialog (from the global search) gets a dialog of its own: the
  // text read and the mark chosen belong to the note they were read for.
  return <NoteVersions key={props.noteId} {...props} />;
}

function NoteVersions({ noteId, onClose }: VersionsDialogProps) {
  const services = versionsServices.use();
  const { workspace } = pageSpace();
  useLanguage();
  const marks = useQuery(() => services.listNoteVersions(noteId), [noteId]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [past, setPast] = useState<Reading>(READING);
  const [current, setCurrent] = useState<Reading>(READING);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [asking, setAsking] = useState<"save" | "label" | null>(null);
  const selection = useRef(0);
  const closeButton = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  const backdrop = useBackdropClose(onClose);
  useEscapeClose(onClose);

  const selected = marks.find((mark) => mark.id === selectedId) ?? null;

  useEffect(() => {
    closeButton.current?.focus();
    let live = true;
    // Read once: the comparison is against the text as it was when the dialog opened.
    services.readNoteText(noteId).then(
      (text) => live && setCurrent({ state: "read", text }),
      () => live && setCurrent({ state: "failed" }),
    );
    return () => {
      live = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const select = (mark: NoteVersion) => {
    const ticket = ++selection.current;
    setSelectedId(mark.id);
    setError("");
    setPast(READING);
    services.readNoteVersionText(noteId, mark).then(
      (text) => ticket === selection.current && setPast({ state: "read", text }),
      () => ticket === selection.current && setPast({ state: "failed" }),
    );
  };

  // Drawn only from two texts both read: a missing side would show every line as changed.
  const lines = useMemo(
    () =>
      past.state === "read" && current.state === "read" ? diffLines(past.text, current.text) : null,
    [past, current],
  );

  const restore = async () => {
    if (!selected || busy) return;
    setBusy(true);
    try {
      await services.restoreNoteVersion(noteId, selected);
      onClose();
    } catch {
      setError(tr("could-not-restore-this-version"));
    } finally {
      setBusy(false);
    }
  };

  const saveCurrent = (name: string) => {
    setAsking(null);
    // A save that works after one that failed is not told as failed.
    setError("");
    setBusy(true);
    services
      .saveNoteVersion(noteId, name)
      .catch(() => setError(tr("could-not-save-this-version")))
      .finally(() => setBusy(false));
  };

  const label = (name: string) => {
    setAsking(null);
    if (selected) workspace.labelNoteVersion(noteId, selected.id, name);
  };

  const readFailed = past.state === "failed" || current.state === "failed";
  const shownError = error || (selected && readFailed ? tr("could-not-read-this-version") : "");

  let preview;
  // A save that failed is told with no mark selected too.
  if (shownError) preview = <p className="versions-error">{shownError}</p>;
  else if (!selected)
    preview = <p className="versions-empty">{tr("select-a-version-on-the-left")}</p>;
  else if (lines) preview = <Comparison lines={lines} />;
  else preview = null;

  return (
    <>
      <div className="modal-backdrop settings-backdrop" {...backdrop}>
        <section
          className="versions-dialog"
          role="dialog"
          aria-modal="true"
          aria-labelledby={titleId}
        >
          <header className="versions-head">
            <div>
              <h3 id={titleId}>{tr("note-history")}</h3>
              <p className="versions-hint">
                {tr("saved-moments-on-the-left-changes-since-then-on-the-right")}
              </p>
            </div>
            <button
              ref={closeButton}
              type="button"
              className="dialog-close"
              aria-label={tr("close-history")}
              title={tr("close-history")}
              onClick={onClose}
            >
              ×
            </button>
          </header>
          <div className="versions-body">
            <div className="versions-list">
              <button
                type="button"
                className="versions-save"
                disabled={busy}
                onClick={() => setAsking("save")}
              >
                {tr("save-current-version")}
              </button>
              {marks.length === 0 && (
                <p className="versions-empty">
                  {tr(
                    "no-versions-yet-mivo-records-them-while-you-edit-and-important-moments-can-be-saved-manually",
                  )}
                </p>
              )}
              {marks.map((mark) => (
                <MarkButton
                  key={mark.id}
                  mark={mark}
                  selected={mark.id === selectedId}
                  onSelect={() => select(mark)}
                />
              ))}
            </div>
            <div className="versions-preview">
              <div className="versions-compare">{preview}</div>
              {selected && !shownError && (
                <div className="versions-actions">
                  <span className="versions-legend">
                    <span className="versions-swatch versions-swatch-removed" />
                    {tr("in-this-version")}
                    <span className="versions-swatch versions-swatch-added" />
                    {tr("now")}
                  </span>
                  <button type="button" disabled={busy} onClick={() => setAsking("label")}>
                    {tr("name-2")}
                  </button>
                  <button type="button" className="primary" disabled={busy} onClick={restore}>
                    {tr("restore-this-version")}
                  </button>
                </div>
              )}
            </div>
          </div>
        </section>
      </div>
      {asking === "save" && (
        <AskDialog
          title={tr("save-version")}
          label={tr("name")}
          placeholder={tr("for-example-before-editing")}
          confirmLabel={tr("save")}
          onCancel={() => setAsking(null)}
          onSubmit={saveCurrent}
        />
      )}
      {asking === "label" && (
        <AskDialog
          title={tr("version-name")}
          label={tr("name")}
          initial={selected?.label ?? ""}
          onCancel={() => setAsking(null)}
          onSubmit={label}
        />
      )}
    </>
  );
}
