import { useState, type MouseEvent, type PointerEvent } from "react";
import { tr } from "../../i18n";

const two = (n: number) => String(n).padStart(2, "0");

/** The local day ("2026.09.25") and time ("09:05") of a completion, or null when it does not parse. */
export function completionParts(
  completedAt: string | undefined,
): { date: string; time: string } | null {
  if (!completedAt) return null;
  const at = new Date(completedAt);
  if (Number.isNaN(at.getTime())) return null;
  return {
    date: `${at.getFullYear()}.${two(at.getMonth() + 1)}.${two(at.getDate())}`,
    time: `${two(at.getHours())}:${two(at.getMinutes())}`,
  };
}

/** When a task was done: the day, and on a click the time too. */
export function TaskCompletionStamp({ completedAt }: { completedAt?: string }) {
  const [expanded, setExpanded] = useState(false);
  const parts = completionParts(completedAt);
  if (!parts) return null;
  const label = tr("completed-at-value", { date: parts.date, time: parts.time });
  // The stamp lives inside a draggable, clickable row: neither a drag nor the row's click starts here.
  const stop = (event: PointerEvent | MouseEvent) => event.stopPropagation();
  return (
    <button
      type="button"
      className={expanded ? "task-stamp expanded" : "task-stamp"}
      aria-label={label}
      title={expanded ? tr("hide-exact-time") : label}
      onPointerDown={stop}
      onClick={(event) => {
        stop(event);
        setExpanded(!expanded);
      }}
    >
      {expanded ? `${parts.date} ${parts.time}` : parts.date}
    </button>
  );
}
