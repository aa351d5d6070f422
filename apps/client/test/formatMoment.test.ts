import { describe, expect, it } from "vitest";
import { writeLanguage } from "../src/i18n";
import { formatMoment } from "../src/panels/versions/formatMoment";
import { inTimeZone } from "./zones";

// Local times are built inside each test, after the zone took effect.
const local = (day: number, hour: number, minute: number) =>
  new Date(2026, 0, day, hour, minute).toISOString();

for (const zone of ["Asia/Almaty", "America/Santiago"]) {
  describe(`formatMoment in ${zone}`, () => {
    inTimeZone(zone);

    it.each([
      ["en", "today 09:05 AM", "Jan 4, 11:30 PM"],
      ["ru", "сегодня 09:05", "4 янв., 23:30"],
      // Every engine alike: one has no Kazakh data, none has it in Latin script.
      ["kk-Cyrl", "бүгін 09:05", "4 қаң., 23:30"],
      ["kk-Latn", "bugin 09:05", "4 qang., 23:30"],
    ] as const)(
      "in %s: today's mark by its time, another day's by day and month",
      (lang, today, other) => {
        writeLanguage(lang);
        const now = new Date(2026, 0, 5, 18, 0);
        expect(formatMoment(local(5, 9, 5), now)).toBe(today);
        // Late on the day before: a different local day even where UTC calls it the same one.
        expect(formatMoment(local(4, 23, 30), now)).toBe(other);
        // Just after local midnight is today, whatever day UTC says it is.
        expect(formatMoment(local(5, 0, 10), now).split(" ")[0]).toBe(today.split(" ")[0]);
      },
    );
  });
}
