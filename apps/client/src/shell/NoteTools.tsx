import { isActiveNote, type NoteMeta } from "@mivo/core";
import { pageSpace } from "../hooks/pageSpace";
import { tr } from "../i18n";
import { keepsFocus } from "../ui/keepsFocus";
import {
  CardsIcon,
  FocusIcon,
  HistoryIcon,
  OutlineIcon,
  PublishIcon,
  ReadingIcon,
  TypewriterIcon,
} from "../ui/icons";
import { RemoveMenu } from "./RemoveMenu";
import { shellServices } from "./shellServices";
import type { ShellModel } from "./useShell";

/** The open note's tools in the scene header. */
/** The switch between editing and reading the open note. */
export function ReadingModeButton({ shell, size }: { shell: ShellModel; size: number }) {
  return (
    <button
      type="button"
      className={`icon-button${shell.reading ? " active" : ""}`}
      title={tr("reading-mode")}
      aria-label={tr("reading-mode")}
      aria-pressed={shell.reading}
      onClick={shell.toggleReading}
    >
      <ReadingIcon size={size} />
    </button>
  );
}

export function NoteTools({
  shell,
  note,
  onFocus,
  trailWidth,
}: {
  shell: ShellModel;
  note: NoteMeta;
  onFocus: () => void;
  trailWidth: number;
}) {
  const { workspace } = pageSpace();
  const { purgeNoteCompletely } = shellServices.use();
  const { state, set, focus } = shell;
  const trashed = note.deletedAt !== undefined;
  // The cards view loads live decks only: studying a put-away deck would start nothing.
  const deck =
    workspace.isDeckNote(note) && isActiveNote(note) && !shell.hiddenViews.includes("cards");
  const published = note.published !== undefined;
  const publishTitle = shell.publicationRemoved
    ? tr("publication-removed-by-moderator")
    : published
      ? tr("manage-publication")
      : tr("publish-note");
  const publishLabel = shell.publicationRemoved
    ? tr("publication-removed-by-moderator")
    : published
      ? tr("manage-note-publication")
      : tr("publish-note");
  const focusTitle = focus ? tr("leave-focus") : tr("focus");

  return (
    <div className="note-tools">
      <div className="note-nav" role="group" aria-label={tr("note-navigation")}>
        <button
          type="button"
          className="icon-button"
          title={tr("back")}
          aria-label={tr("back")}
          disabled={state.back.length === 0}
          onClick={() => shell.navigateNoteHistory("back")}
        >
          ‹
        </button>
        <button
          type="button"
          className="icon-button"
          title={tr("forward")}
          aria-label={tr("forward")}
          disabled={state.forward.length === 0}
          onClick={() => shell.navigateNoteHistory("forward")}
        >
          ›
        </button>
      </div>
      <button
        type="button"
        className={`icon-button focus-button${focus ? " active" : ""}`}
        title={focusTitle}
        aria-label={focusTitle}
        aria-pressed={focus}
        onClick={onFocus}
        {...keepsFocus}
      >
        <FocusIcon size={15} />
      </button>
      {!trashed && (
        <button
          type="button"
          className={`icon-button${note.typewriter ? " active" : ""}`}
          title={tr("typewriter")}
          aria-label={tr("typewriter")}
          aria-pressed={Boolean(note.typewriter)}
          onClick={() => workspace.setNoteTypewriter(note.id, !note.typewriter)}
          {...keepsFocus}
        >
          <TypewriterIcon size={15} />
        </button>
      )}
      <span className="note-tools-spacer" />
      <div className="note-tools-right">
        {trashed ? (
          <RemoveMenu
            title={tr("note-in-trash")}
            options={[
              { label: tr("restore-note"), action: () => workspace.restoreNote(note.id) },
              {
                label: tr("delete-permanently"),
                danger: true,
                action: () => {
                  shell.activateNote(null, false);
                  void purgeNoteCompletely(note.id);
                },
              },
            ]}
          />
        ) : (
          <>
            {deck && (
              <button
                type="button"
                className="icon-button"
                title={tr("review-cards")}
                aria-label={tr("review-cards")}
                onClick={() => {
                  set({ reviewDeck: { id: note.id, at: Date.now() } });
                  shell.changeMainView("cards");
                }}
              >
                <CardsIcon size={15} />
              </button>
            )}
            <button
              type="button"
              className={`icon-button${published ? " active" : ""}${shell.publicationRemoved ? " removed" : ""}`}
              title={publishTitle}
              aria-label={publishLabel}
              aria-pressed={published}
              onClick={() => set({ publishOpen: true })}
            >
              <PublishIcon size={15} />
            </button>
            <ReadingModeButton shell={shell} size={15} />
            <button
              type="button"
              className="icon-button"
              title={tr("note-history")}
              aria-label={tr("note-history")}
              onClick={() => set({ versionsOpen: true })}
            >
              <HistoryIcon size={15} />
            </button>
            <button
              type="button"
              className={`icon-button${state.showOutline ? " active" : ""}`}
              title={tr("outline")}
              aria-label={tr("outline")}
              aria-pressed={state.showOutline}
              onClick={() => set({ showOutline: !state.showOutline })}
              {...keepsFocus}
            >
              <OutlineIcon size={15} />
            </button>
          </>
        )}
      </div>
      {focus && <div className="focus-trail" style={{ width: trailWidth }} />}
    </div>
  );
}
