import { afterAll, beforeAll } from "vitest";
import { writeLanguage } from "../src/i18n";

// Zones for date tests, with their offset in January 2026 (minutes, as getTimezoneOffset gives).
export const ZONES = [
  ["UTC", 0],
  ["Europe/Berlin", -60],
  ["America/Santiago", 180], // daylight-saving changes at midnight: 00:00 does not exist some days
  ["Pacific/Kiritimati", -840],
  ["Pacific/Pago_Pago", 660],
] as const;

/** Runs the enclosing describe block in a time zone (Node applies TZ at once), in English. */
export function inTimeZone(zone: string): void {
  const before = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = zone;
    writeLanguage("en");
  });
  afterAll(() => {
    process.env.TZ = before;
    writeLanguage("en");
  });
}

/** Consecutive days counted in UTC: an independent check of local day arithmetic. */
export function utcRun(first: string, count: number): string[] {
  const start = Date.parse(`${first}T12:00:00Z`);
  return Array.from({ length: count }, (_, i) =>
    new Date(start + i * 86_400_000).toISOString().slice(0, 10),
  );
}
