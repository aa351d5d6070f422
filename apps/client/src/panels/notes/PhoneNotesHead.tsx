import { memo, type InputHTMLAttributes, type ReactNode } from "react";
import { tr } from "../../i18n";
import { SearchIcon, TagIcon } from "../../ui/icons";

// The phone list's head, drawn both by the live list and by the start's rows before it, which must
// look the same so the live list replaces them without a jump.
export function PhoneNotesHead({
  title,
  searching,
  field,
  sort,
  create,
  onOpenLibrary,
  onSearch,
  onCloseSearch,
}: {
  title: string;
  searching: boolean;
  /** The search field, drawn only while searching. */
  field: ReactNode;
  sort: ReactNode;
  create?: ReactNode;
  /** Absent: no Library button; null: one that cannot be pressed yet. */
  onOpenLibrary?: (() => void) | null;
  onSearch: () => void;
  onCloseSearch: () => void;
}) {
  if (searching) {
    return (
      <div
        className="notes-head notes-head-search"
        onKeyDown={(e) => {
          if (e.key !== "Escape") return;
          e.preventDefault();
          onCloseSearch();
        }}
      >
        {field}
        <CloseSearchButton onClick={onCloseSearch} />
      </div>
    );
  }
  return (
    <div className="notes-head">
      {onOpenLibrary !== undefined && (
        <button
          type="button"
          className="icon-button notes-library"
          title={tr("library")}
          aria-label={tr("library")}
          disabled={onOpenLibrary === null}
          onClick={onOpenLibrary ?? undefined}
        >
          <TagIcon />
        </button>
      )}
      <div className="notes-head-title">{title}</div>
      <button
        type="button"
        className="icon-button"
        title={tr("search")}
        aria-label={tr("search")}
        onClick={onSearch}
      >
        <SearchIcon />
      </button>
      {sort}
      {create}
    </div>
  );
}

function CloseSearchButton({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      className="icon-button"
      title={tr("close")}
      aria-label={tr("close")}
      onClick={onClick}
    >
      ×
    </button>
  );
}

/**
 * The notes list's search field, as the live list and the start's rows both draw it. Drawn again
 * only when what it is given changes: React sets a field's name and type afresh whenever it updates
 * it, and WebKit lays the field out again for that, at every note switch that redraws the list.
 */
export const NotesSearchField = memo(function NotesSearchField(
  props: Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "className" | "placeholder">,
) {
  return (
    <input
      type="search"
      className="notes-search"
      placeholder={tr("search")}
      aria-label={tr("search")}
      {...props}
    />
  );
});
