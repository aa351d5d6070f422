import type { CSSProperties } from "react";
import { PROJECT_HUES, type Id, type Project, type ProjectHue, type Task } from "@mivo/core";

const HUES: ReadonlySet<string> = new Set(PROJECT_HUES);

/**
 * A project colour that may go into a style, or undefined. Colours come from synced and imported
 * documents, and a value such as `x, url(…)` inside `var(--project-…)` would become a fallback that
 * loads an outside address: only the six known hues ever reach a style.
 */
export function safeProjectHue(color: unknown): ProjectHue | undefined {
  return typeof color === "string" && HUES.has(color) ? (color as ProjectHue) : undefined;
}

/** A project section's tint: its colour's theme variable, `mist-blue` for none or an unknown one. */
export function projectSectionTint(color: unknown): CSSProperties {
  return { ["--project-tint" as string]: `var(--project-${safeProjectHue(color) ?? "mist-blue"})` };
}

/** Each project's colour by id, archived and trashed projects included. */
export function projectColors(projects: readonly Pick<Project, "id" | "color">[]): Map<Id, string> {
  const colours = new Map<Id, string>();
  for (const p of projects) colours.set(p.id, p.color);
  return colours;
}

/** A card's tint from its project's colour: an inline style, or undefined without a known hue. */
export function projectTint(
  task: Pick<Task, "projectId">,
  colours: ReadonlyMap<Id, string>,
): CSSProperties | undefined {
  if (task.projectId === undefined) return undefined;
  const hue = safeProjectHue(colours.get(task.projectId));
  return hue ? { ["--project-tint" as string]: `var(--project-card-${hue})` } : undefined;
}
