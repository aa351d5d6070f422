import type { SpaceState } from "./spaceState";

export const DAILY_REMINDER_CHARACTER_LIMIT = 400;

/** The first `limit` code points of a text. */
function firstCodePoints(text: string, limit: number): string {
  let out = "";
  let n = 0;
  for (const ch of text) {
    if (n++ >= limit) break;
    out += ch;
  }
  return out;
}

/** Clamps a daily reminder to its character limit. */
export function clampDailyReminder(text: string): string {
  return firstCodePoints(text, DAILY_REMINDER_CHARACTER_LIMIT);
}

/** The daily reminder text, or the empty text. */
export function dailyReminder(s: SpaceState): string {
  const current = s.meta.get("dailyReminder");
  if (typeof current === "string") return clampDailyReminder(current);
  const legacy = s.meta.get("ostrevel");
  if (typeof legacy === "string") return clampDailyReminder(legacy);
  return "";
}

/** Stores the reminder (removed when blank); returns the clamped text. */
export function setDailyReminder(s: SpaceState, text: string): string {
  const clamped = clampDailyReminder(text);
  s.transact(() => {
    if (clamped.trim() !== "") s.meta.set("dailyReminder", clamped);
    else s.meta.delete("dailyReminder");
    s.meta.delete("ostrevel");
  });
  return clamped;
}
