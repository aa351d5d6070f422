/**
 * Fills a template's `{{date}}` and `{{time}}` for the moment `now` in a locale. `texts`, when
 * given, are that moment's date and time already written out, for a locale the engine lacks.
 */
export function fillPlaceholders(
  body: string,
  now: Date | number,
  localeTag?: string,
  texts?: { date: string; time: string },
): string {
  const at = typeof now === "number" ? new Date(now) : now;
  const date =
    texts?.date ??
    new Intl.DateTimeFormat(localeTag, { day: "numeric", month: "short", year: "numeric" }).format(
      at,
    );
  const time =
    texts?.time ??
    new Intl.DateTimeFormat(localeTag, { hour: "2-digit", minute: "2-digit" }).format(at);
  return body.replaceAll("{{date}}", () => date).replaceAll("{{time}}", () => time);
}
