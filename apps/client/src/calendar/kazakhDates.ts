// Kazakh date wording of our own, so that labels read the same in every engine: some ship no
// Kazakh locale data at all (their formatter answers "M08" for a month). The forms and the
// order follow the common Kazakh locale data ("2026 ж. 16 тамыз", "16 там., жс").

// prettier-ignore
const GREGORIAN_LONG = ["қаңтар", "ақпан", "наурыз", "сәуір", "мамыр", "маусым", "шілде", "тамыз", "қыркүйек", "қазан", "қараша", "желтоқсан"];
// prettier-ignore
const GREGORIAN_SHORT = ["қаң.", "ақп.", "нау.", "сәу.", "мам.", "мау.", "шіл.", "там.", "қыр.", "қаз.", "қар.", "жел."];
// prettier-ignore
const HIJRI_LONG = ["Мұхаррам", "Сафар", "Рабиғул әууәл", "Рабиғул ахир", "Жұмадәл аууәл", "Жұмадәл ахир", "Ережеп", "Шағбан", "Рамазан", "Шәууал", "Зұлқағда", "Зұлхижжа"];
// prettier-ignore
const HIJRI_SHORT = ["Мұх.", "Саф.", "Раб. I", "Раб. II", "Жұм. I", "Жұм. II", "Ереж.", "Шағ.", "Рам.", "Шәу.", "Зұлқ.", "Зұлх."];
// Sunday first, as Date.getDay counts.
const WEEKDAY_LONG = ["жексенбі", "дүйсенбі", "сейсенбі", "сәрсенбі", "бейсенбі", "жұма", "сенбі"];
const WEEKDAY_SHORT = ["жс", "дс", "сс", "ср", "бс", "жм", "сб"];
const WEEKDAY_NARROW = ["Ж", "Д", "С", "С", "Б", "Ж", "С"];

export interface DateTextOptions {
  weekday?: "narrow" | "short" | "long";
  day?: "numeric";
  month?: "short" | "long";
  year?: "numeric";
}

export interface DateFields {
  /** 0 for Sunday. */
  weekday: number;
  day: number;
  /** 1 to 12. */
  month: number;
  year: number;
}

/** The Kazakh (Cyrillic) parts of a date label, in the shape of the platform's formatToParts. */
export function kazakhDateParts(
  fields: DateFields,
  options: DateTextOptions,
  hijri: boolean,
): Intl.DateTimeFormatPart[] {
  const parts: Intl.DateTimeFormatPart[] = [];
  const literal = (value: string) => parts.push({ type: "literal", value });
  const { weekday, day, month, year } = options;
  if (year) {
    if (hijri) parts.push({ type: "era", value: "ХЖ" }, { type: "literal", value: " " });
    parts.push({ type: "year", value: String(fields.year) });
    // "ж." (year) follows the number whenever more than the bare Gregorian year is shown.
    if (hijri || month) literal(" ж.");
    if (day || month || weekday) literal(" ");
  }
  if (day) parts.push({ type: "day", value: String(fields.day) });
  if (month) {
    if (day) literal(" ");
    const names = hijri
      ? month === "long"
        ? HIJRI_LONG
        : HIJRI_SHORT
      : month === "long"
        ? GREGORIAN_LONG
        : GREGORIAN_SHORT;
    let name = names[fields.month - 1] ?? String(fields.month);
    // A long month standing alone takes its capital, as a heading does.
    if (!day && !year && month === "long") name = name.charAt(0).toUpperCase() + name.slice(1);
    parts.push({ type: "month", value: name });
  }
  if (weekday) {
    if (day) literal(", ");
    else if (month) literal(" ");
    const names =
      weekday === "long" ? WEEKDAY_LONG : weekday === "narrow" ? WEEKDAY_NARROW : WEEKDAY_SHORT;
    parts.push({ type: "weekday", value: names[fields.weekday] ?? "" });
  }
  return parts;
}
