import { tr } from "../../i18n";
import { TrashIcon } from "../../ui/icons";
import type { TaskShelfKind } from "./taskFocus";

/** ↺ and the next step down, on a shelf's top rows and shelved project headers. */
export function ShelfActions({
  kind,
  onRestore,
  onNext,
}: {
  kind: TaskShelfKind;
  /** Absent where the restore belongs to the shelved project around the row. */
  onRestore?: () => void;
  onNext: () => void;
}) {
  const restore = tr(kind === "archive" ? "restore-branch-from-archive" : "restore-branch");
  const next = tr(kind === "archive" ? "move-to-trash" : "delete-branch-permanently");
  return (
    <span className="shelf-actions">
      {onRestore && (
        <button
          type="button"
          className="icon-button shelf-restore"
          title={restore}
          aria-label={restore}
          onClick={onRestore}
        >
          ↺
        </button>
      )}
      <button
        type="button"
        className={kind === "trash" ? "icon-button shelf-next danger" : "icon-button shelf-next"}
        title={next}
        aria-label={next}
        onClick={onNext}
      >
        {kind === "archive" ? <TrashIcon size={13} /> : "×"}
      </button>
    </span>
  );
}
