import { describe, expect, it } from "vitest";
import { isCalendarDate, localDayOf } from "@mivo/core";

describe("local days", () => {
  it.each([
    ["2026-03-01", true],
    ["2024-02-29", true],
    ["2026-02-29", false],
    ["2026-02-30", false],
    ["2026-13-01", false],
    ["2026-2-1", false],
    ["0099-01-01", true],
    [" 2026-03-01", false],
    [20260301, false],
  ])("%j is a calendar day: %s", (value, ok) => {
    expect(isCalendarDate(value)).toBe(ok);
  });

  it("names the day of a moment in the device's time zone", () => {
    const tz = process.env.TZ;
    try {
      process.env.TZ = "Etc/GMT+5"; // five hours behind UTC
      expect(localDayOf(Date.parse("2026-03-01T03:00:00.000Z"))).toBe("2026-02-28");
      process.env.TZ = "UTC";
      expect(localDayOf(new Date("2026-03-01T03:00:00.000Z"))).toBe("2026-03-01");
    } finally {
      if (tz === undefined) delete process.env.TZ;
      else process.env.TZ = tz;
    }
  });
});
