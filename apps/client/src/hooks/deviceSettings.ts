import { useCallback, useState, useSyncExternalStore } from "react";
import type { TranslationKey } from "../i18n";
import type { CalendarView, WeekStart } from "../calendar/gregorian";
import {
  readCalendarSystem,
  subscribeCalendarSystem,
  writeCalendarSystem,
  type CalendarSystem,
} from "../calendar/calendarSystem";
import { isRecord, parseJson } from "../storage/pageStorage";
import { deviceSetting, type DeviceSetting } from "./deviceSetting";

/** Where the person was, for narrow layouts that the system often unloads. */
export interface LastPlace {
  noteId: string | null;
  view: string;
}

export type HideablePanel = "tags" | "notes" | "tasks";
export type OptionalView = "canvas" | "kanban" | "calendar" | "cards";

/** The optional views in the order of the top strip and the phone's navigation. */
export const OPTIONAL_VIEWS: readonly OptionalView[] = ["calendar", "kanban", "canvas", "cards"];
export const VIEW_LABELS: Readonly<Record<OptionalView, TranslationKey>> = {
  canvas: "canvas",
  kanban: "kanban",
  calendar: "calendar",
  cards: "cards",
};

export const CALENDAR_VIEWS: readonly CalendarView[] = ["day", "3day", "week", "month", "year"];
export const CALENDAR_VIEW_LABELS: Readonly<Record<CalendarView, TranslationKey>> = {
  day: "day",
  "3day": "3-days",
  week: "week",
  month: "month",
  year: "year",
};

const HIDEABLE_PANELS: readonly HideablePanel[] = ["tags", "notes", "tasks"];

function arrayOf<T extends string>(text: string, allowed: readonly T[]): T[] | undefined {
  const value = parseJson(text);
  if (!Array.isArray(value)) return undefined;
  return allowed.filter((item) => value.includes(item));
}

const lastPlace = deviceSetting<LastPlace | null>({
  key: "mivo:lastPlace",
  parse(text) {
    const value = parseJson(text);
    if (!isRecord(value) || typeof value.view !== "string") return undefined;
    return { noteId: typeof value.noteId === "string" ? value.noteId : null, view: value.view };
  },
  format: (place) => JSON.stringify(place),
  fallback: () => null,
});

/** The last place, or null. */
export function readLastPlace(): LastPlace | null {
  return lastPlace.read();
}

/** Stores the last place; a refusing storage (a full quota) is ignored. */
export function writeLastPlace(place: LastPlace): void {
  lastPlace.write(place);
}

const readingMode = deviceSetting<boolean>({
  key: "mivo:readingMode",
  parse: (text) => text === "true",
  format: String,
  fallback: () => false,
  durable: true,
});

/** Reading mode for every note: [enabled, toggle]. */
export function useReadingMode(): [boolean, () => void] {
  const enabled = useSetting(readingMode);
  const toggle = useCallback(() => readingMode.write(!readingMode.read()), []);
  return [enabled, toggle];
}

const weekStart = deviceSetting<WeekStart>({
  key: "mivo:weekStart",
  parse: (text) => (text === "sunday" ? "sunday" : "monday"),
  format: String,
  fallback: () => "monday",
  event: "mivo:week-start",
  durable: true,
});

/** The first day of the week on this device. */
export function getWeekStart(): WeekStart {
  return weekStart.read();
}

/** The week start and its change, which stores it and tells every view (`mivo:week-start`). */
export function useWeekStart(): [WeekStart, (value: WeekStart) => void] {
  const value = useSetting(weekStart);
  return [value, weekStart.write];
}

/** The week start, following changes made anywhere in the page. */
export function useWeekStartValue(): WeekStart {
  return useSetting(weekStart);
}

const calendarSystem: DeviceSetting<CalendarSystem> = {
  read: readCalendarSystem,
  write: writeCalendarSystem,
  subscribe: subscribeCalendarSystem,
};

/** The calendar system and its write. */
export function useCalendarSystem(): [CalendarSystem, (system: CalendarSystem) => void] {
  return [useSetting(calendarSystem), writeCalendarSystem];
}

/** The calendar system, following changes. */
export function useCalendarSystemValue(): CalendarSystem {
  return useSetting(calendarSystem);
}

/** The panels hidden by default at this window width. */
function defaultHiddenPanels(): HideablePanel[] {
  const width = typeof window === "undefined" ? Infinity : window.innerWidth;
  if (width < 820) return ["tags", "tasks"];
  if (width < 1100) return ["tasks"];
  return [];
}

const hiddenPanels = deviceSetting<readonly HideablePanel[]>({
  key: "mivo:hiddenPanels",
  parse: (text) => arrayOf(text, HIDEABLE_PANELS),
  format: (panels) => JSON.stringify(panels),
  fallback: defaultHiddenPanels,
  durable: true,
});

/** The hidden panels, read once when the shell mounts, with `toggle` and `show`. */
export function usePanelVisibility(): {
  hidden: ReadonlySet<HideablePanel>;
  toggle(panel: HideablePanel): void;
  show(panel: HideablePanel): void;
} {
  const [hidden, setHidden] = useState<ReadonlySet<HideablePanel>>(
    () => new Set(hiddenPanels.read()),
  );
  const store = useCallback((next: ReadonlySet<HideablePanel>) => {
    hiddenPanels.write(HIDEABLE_PANELS.filter((p) => next.has(p)));
    setHidden(next);
  }, []);
  const toggle = useCallback(
    (panel: HideablePanel) => {
      const next = new Set(hidden);
      if (next.has(panel)) next.delete(panel);
      else next.add(panel);
      store(next);
    },
    [hidden, store],
  );
  const show = useCallback(
    (panel: HideablePanel) => {
      if (!hidden.has(panel)) return;
      const next = new Set(hidden);
      next.delete(panel);
      store(next);
    },
    [hidden, store],
  );
  return { hidden, toggle, show };
}

const NO_VIEWS: readonly OptionalView[] = [];

const hiddenViews = deviceSetting<readonly OptionalView[]>({
  key: "mivo:hiddenViews",
  parse: (text) => arrayOf(text, OPTIONAL_VIEWS),
  format: (views) => JSON.stringify(views),
  fallback: () => NO_VIEWS,
  durable: true,
});

/** The hidden optional views (notes cannot be hidden). */
export function readHiddenViews(): readonly OptionalView[] {
  return hiddenViews.read();
}

/** Calls the listener after every change of the hidden views; returns its removal. */
export function subscribeHiddenViews(listener: (views: readonly OptionalView[]) => void) {
  return hiddenViews.subscribe(listener);
}

/** Hides a shown view or shows a hidden one. */
export function toggleHiddenView(view: OptionalView): void {
  const now = readHiddenViews();
  hiddenViews.write(
    OPTIONAL_VIEWS.filter((v) => (v === view ? !now.includes(v) : now.includes(v))),
  );
}

const calendarViews = deviceSetting<readonly CalendarView[]>({
  key: "mivo:calendarViews.v3",
  // An empty set would leave the calendar without a scale: it counts as damaged.
  parse: (text) => {
    const views = arrayOf(text, CALENDAR_VIEWS);
    return views && views.length > 0 ? views : undefined;
  },
  format: (views) => JSON.stringify(views),
  fallback: () => CALENDAR_VIEWS,
  durable: true,
});

/** The enabled calendar scales, in their fixed order. */
export function readCalendarViews(): readonly CalendarView[] {
  return calendarViews.read();
}

/** Calls the listener after every change of the calendar scales; returns its removal. */
export function subscribeCalendarViews(listener: (views: readonly CalendarView[]) => void) {
  return calendarViews.subscribe(listener);
}

/** Enables or disables a scale; the last enabled one stays. */
export function toggleCalendarView(view: CalendarView): void {
  const now = readCalendarViews();
  if (now.length === 1 && now[0] === view) return;
  calendarViews.write(
    CALENDAR_VIEWS.filter((v) => (v === view ? !now.includes(v) : now.includes(v))),
  );
}

/** The hidden views with their toggle. */
export function useHiddenViews(): {
  hidden: readonly OptionalView[];
  toggle(view: OptionalView): void;
} {
  return { hidden: useSetting(hiddenViews), toggle: toggleHiddenView };
}

/** The enabled calendar scales with their toggle. */
export function useCalendarViews(): {
  enabled: readonly CalendarView[];
  toggle(view: CalendarView): void;
} {
  return { enabled: useSetting(calendarViews), toggle: toggleCalendarView };
}

/** A device setting's value, re-rendering after each write. */
export function useSetting<T>(setting: DeviceSetting<T>): T {
  const subscribe = useCallback((onChange: () => void) => setting.subscribe(onChange), [setting]);
  return useSyncExternalStore(subscribe, setting.read, setting.read);
}
