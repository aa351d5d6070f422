import { localeTag, tr } from "../i18n";
import type { RestoreProgress } from "../backup/restoreProgress";

// Made once a language: the screen is drawn again as every few bodies are written.
const formats = new Map<string, Intl.NumberFormat>();
function countFormat(): Intl.NumberFormat {
  const tag = localeTag();
  let format = formats.get(tag);
  if (!format) formats.set(tag, (format = new Intl.NumberFormat(tag)));
  return format;
}

/** Stands while a restore is applied at start: how many note bodies are written, of how many. */
export function RestoreProgressScreen({ done, total }: RestoreProgress) {
  const count = countFormat();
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
