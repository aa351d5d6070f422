import { useEffect, useId, useRef } from "react";
import { tr } from "../i18n";
import { pageSpace } from "../hooks/pageSpace";
import type { StorageFailure } from "../storage/storageFailure";

function subject(failure: StorageFailure): string {
  if (failure.scope.kind === "note") {
    let title: string | undefined;
    try {
      title = pageSpace().workspace.getNote(failure.scope.noteId)?.title;
    } catch {
      title = undefined;
    }
    if (title !== undefined) return tr("note-subject-value", { title: title || tr("untitled") });
  }
  return tr("space-subject");
}

const stop = (event: { stopPropagation(): void }) => event.stopPropagation();

/** Holds the page after a storage failure: the data stays visible, nothing can be edited. */
export function StorageFailureOverlay({ failure }: { failure: StorageFailure }) {
  const heading = useId();
  const restart = useRef<HTMLButtonElement>(null);
  useEffect(() => restart.current?.focus(), []);
  return (
    <div className="storage-failure-veil">
      <div
        className="storage-failure-card"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={heading}
        onKeyDown={stop}
        onKeyUp={stop}
      >
        <div className="storage-failure-kicker">{tr("read-only")}</div>
        <h2 id={heading}>{tr("saving-stopped")}</h2>
        <p>{tr("storage-failure-summary", { subject: subject(failure) })}</p>
        <p className="danger-text">{failure.message}</p>
        <p>{tr("storage-failure-advice")}</p>
        <button ref={restart} type="button" className="primary" onClick={() => location.reload()}>
          {tr("restart-mivo")}
        </button>
      </div>
    </div>
  );
}
