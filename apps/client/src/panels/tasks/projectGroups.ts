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
