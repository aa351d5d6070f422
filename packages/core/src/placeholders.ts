/** Fills a template's `{{date}}` and `{{time}}` for the moment `now` in a locale. */
export function fillPlaceholders(body: string, now: Date | number, localeTag?: string): string {
  const at = typeof now === "number" ? new Date(now) : now;
  const date = new Intl.DateTimeFormat(localeTag, {
    day: "numeric",
    month: "short",
    year: "numeric",
  }).format(at);
  const time = new Intl.DateTimeFormat(localeTag, {
    hour: "2-digit",
    minute: "2-digit",
  }).format(at);
  return body.replaceAll("{{date}}", () => date).replaceAll("{{time}}", () => time);
}
