import { localeTag, tr } from "../i18n";
import type { RestoreProgress } from "../backup/restoreProgress";

/** Stands while a restore is applied at start: how many note bodies are written, of how many. */
export function RestoreProgressScreen({ done, total }: RestoreProgress) {
  const count = new Intl.NumberFormat(localeTag());
  return (
    <div className="boot" role="status">
      <div className="restore-progress">
        <span>{tr("restoring")}</span>
        <progress max={Math.max(total, 1)} value={done} aria-label={tr("restoring")} />
        <span className="restore-progress-count">
          {count.format(done)} / {count.format(total)}
        </span>
      </div>
    </div>
  );
}
