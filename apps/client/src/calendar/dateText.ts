import { localeTag, qslText, readLanguage, type Language } from "../i18n";
import { formatCalendarDate, type CalendarDate } from "./gregorian";
import { hijriParts } from "./hijri";
import { kazakhDateParts, type DateTextOptions } from "./kazakhDates";
import { utcNoon } from "./utcDays";

export type { DateTextOptions };

const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(tag: string, options: DateTextOptions): Intl.DateTimeFormat {
  const key = `${tag}|${options.weekday}|${options.day}|${options.month}|${options.year}`;
  let found = formatters.get(key);
  if (!found) {
    found = new Intl.DateTimeFormat(tag, { ...options, timeZone: "UTC" });
    formatters.set(key, found);
  }
  return found;
}

/**
 * The parts of a day's label in the interface language. The day is formatted at 12:00 UTC, so
 * the label names the calendar day whatever the local zone. Kazakh comes from our own table, and
 * Kazakh in Latin script is that text transliterated: no engine has data for "kk-Latn".
 */
export function dateTextParts(
  value: CalendarDate,
  options: DateTextOptions,
  hijri = false,
  language: Language = readLanguage(),
): Intl.DateTimeFormatPart[] {
  const date = utcNoon(value);
  if (language === "kk-Cyrl" || language === "kk-Latn") {
    const h = hijri ? hijriParts(value) : undefined;
    const fields = {
      weekday: date.getUTCDay(),
      day: h ? h.day : date.getUTCDate(),
      month: h ? h.month : date.getUTCMonth() + 1,
      year: h ? h.year : date.getUTCFullYear(),
    };
    const parts = kazakhDateParts(fields, options, hijri);
    return language === "kk-Latn"
      ? parts.map((p) => ({ type: p.type, value: qslText(p.value) }))
      : parts;
  }
  return formatter(localeTag(language) + (hijri ? "-u-ca-islamic" : ""), options).formatToParts(
    date,
  );
}

/** A day's label in the interface language (see dateTextParts). */
export function formatDateText(
  value: CalendarDate,
  options: DateTextOptions,
  hijri = false,
  language: Language = readLanguage(),
): string {
  return dateTextParts(value, options, hijri, language)
    .map((part) => part.value)
    .join("");
}

/** The value of one part of a label, as it reads inside that label. */
export function datePart(
  value: CalendarDate,
  options: DateTextOptions,
  type: Intl.DateTimeFormatPartTypes,
  hijri = false,
): string {
  return dateTextParts(value, options, hijri).find((part) => part.type === type)?.value ?? "";
}

/** The text with its first letter upper-cased in the interface locale. */
export function upperFirst(text: string): string {
  const first = text.codePointAt(0);
  if (first === undefined) return text;
  const head = String.fromCodePoint(first);
  return head.toLocaleUpperCase(localeTag()) + text.slice(head.length);
}

/** A moment's local time as two-digit hours and minutes, as every Kazakh label writes it. */
function kazakhTime(at: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

/**
 * A moment in the interface language: its local day with `options`, and with `time` its hours and
 * minutes. Kazakh comes from the day labels' own table, as no engine formats Latin-script Kazakh
 * and some format no Kazakh at all ("2026 M12 16").
 */
export function formatMomentText(
  at: Date,
  options: DateTextOptions,
  time: boolean,
  language: Language = readLanguage(),
): string {
  if (language === "kk-Cyrl" || language === "kk-Latn") {
    const hasDate = Object.values(options).some((value) => value !== undefined);
    const date = hasDate ? formatDateText(formatCalendarDate(at), options, false, language) : "";
    if (!time) return date;
    return date ? `${date}, ${kazakhTime(at)}` : kazakhTime(at);
  }
  return at.toLocaleString(localeTag(language), {
    ...options,
    ...(time ? { hour: "2-digit", minute: "2-digit" } : {}),
  });
}
