import { localeTag, tr } from "../../i18n";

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
  const locale = localeTag();
  if (sameLocalDay(when, now)) {
    const time = when.toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
    return `${tr("today-2")} ${time}`;
  }
  return when.toLocaleString(locale, {
    day: "numeric",
    month: "short",
    hour: "2-digit",
    minute: "2-digit",
  });
}
