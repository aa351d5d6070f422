import { useEffect, useRef } from "react";
import { tr } from "../i18n";
import { MenuItem } from "../ui/PointerMenu";

/** What the note actions menu shows about the open note. */
export interface MobileNoteFlags {
  trashed: boolean;
  archived: boolean;
  deck: boolean;
  cardsShown: boolean;
  openAtEnd: boolean;
  published: boolean;
  publicationRemoved: boolean;
}

/** One action per item of the menu. */
export interface MobileNoteHandlers {
  onRestore: () => void;
  onDeletePermanently: () => void;
  onHistory: () => void;
  onAddCheckbox: () => void;
  onMakeList: () => void;
  onInsertTemplate: () => void;
  onStudy: () => void;
  onMakeDeck: () => void;
  onToggleOpenAtEnd: () => void;
  onPublish: () => void;
  onArchive: () => void;
  onDelete: () => void;
  onClose: () => void;
}

/** The phone's note actions: a menu under the note's header. */
export function MobileNoteActions({
  flags,
  ...on
}: { flags: MobileNoteFlags } & MobileNoteHandlers) {
  const menu = useRef<HTMLDivElement>(null);
  const close = useRef(on.onClose);
  close.current = on.onClose;
  useEffect(() => {
    const outside = (event: PointerEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      if (
        !target ||
        menu.current?.contains(target) ||
        target.closest(".mobile-note-actions-button")
      ) {
        return;
      }
      close.current();
    };
    window.addEventListener("pointerdown", outside, true);
    return () => window.removeEventListener("pointerdown", outside, true);
  }, []);

  // Every item closes the menu after acting.
  const item = (label: string, action: () => void, className?: string) => (
    <MenuItem
      className={className}
      danger={className === "danger"}
      onClick={() => {
        action();
        close.current();
      }}
    >
      {label}
    </MenuItem>
  );

  const publish = flags.publicationRemoved
    ? item(tr("publication-removed"), on.onPublish, "danger")
    : flags.published
      ? item(tr("manage-publication"), on.onPublish, "highlight")
      : item(tr("publish"), on.onPublish);

  return (
    <div
      className="mobile-note-actions pointer-menu"
      role="menu"
      aria-label={tr("note-actions")}
      ref={menu}
    >
      {flags.trashed ? (
        <>
          {item(tr("restore-note"), on.onRestore)}
          {item(tr("delete-permanently"), on.onDeletePermanently, "danger")}
        </>
      ) : (
        <>
          {item(tr("note-history"), on.onHistory)}
          {item(tr("add-checkbox"), on.onAddCheckbox)}
          {item(tr("make-a-list"), on.onMakeList)}
          {item(tr("insert-template"), on.onInsertTemplate)}
          {flags.deck &&
            flags.cardsShown &&
            !flags.archived &&
            item(tr("review-cards"), on.onStudy, "highlight")}
          {!flags.deck && item(tr("make-a-deck"), on.onMakeDeck)}
          {item(
            flags.openAtEnd ? tr("open-at-the-start") : tr("open-at-the-end"),
            on.onToggleOpenAtEnd,
          )}
          {publish}
          <div className="menu-divider" role="separator" />
          {item(flags.archived ? tr("restore-from-archive") : tr("archive-2"), on.onArchive)}
          {item(tr("delete"), on.onDelete, "danger")}
        </>
      )}
    </div>
  );
}
