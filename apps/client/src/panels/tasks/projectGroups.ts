import { deviceSetting } from "../../hooks/deviceSetting";
import { parseJson } from "../../storage/pageStorage";

const NONE: readonly string[] = [];

/** The folded project groups of this device, by name; unreadable text reads as none folded. */
export const collapsedProjectGroups = deviceSetting<readonly string[]>({
  key: "mivo:collapsedProjectGroups",
  parse(text) {
    const value = parseJson(text);
    return Array.isArray(value)
      ? value.filter((v): v is string => typeof v === "string")
      : undefined;
  },
  format: (names) => JSON.stringify(names),
  fallback: () => NONE,
  durable: true,
});

/** Folds a group that is open, or opens one that is folded. */
export function toggleProjectGroup(name: string): void {
  const now = collapsedProjectGroups.read();
  collapsedProjectGroups.write(now.includes(name) ? now.filter((n) => n !== name) : [...now, name]);
}

/**
 * Carries a fold from a group's old name to its new one, since folds are kept by name; a group it
 * joins keeps its own state. The old name stays: a group of that name elsewhere keeps its fold.
 */
export function keepFoldThroughRename(from: string, to: string, joined: boolean): void {
  const now = collapsedProjectGroups.read();
  if (joined || !now.includes(from) || now.includes(to)) return;
  collapsedProjectGroups.write([...now, to]);
}
