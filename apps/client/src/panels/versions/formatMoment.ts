import { formatMomentText } from "../../calendar/dateText";
import { tr } from "../../i18n";

function sameLocalDay(a: Date, b: Date): boolean {
  return (
    a.getFullYear() === b.getFullYear() &&
    a.getMonth() === b.getMonth() &&
    a.getDate() === b.getDate()
  );
}

/** A mark's time: "today" and the time for today's marks, else day, short month and time. */
export function formatMoment(at: string, now: Date = new Date()): string {
  const when = new Date(at);
  if (sameLocalDay(when, now)) return `${tr("today-2")} ${formatMomentText(when, {}, true)}`;
  return formatMomentText(when, { day: "numeric", month: "short" }, true);
}
