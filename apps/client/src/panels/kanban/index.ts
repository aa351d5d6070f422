// The board's public pieces; the calendar's cards share the breadcrumb and the project tints.
export { KanbanPanel, type KanbanPanelProps } from "./KanbanPanel";
export { taskBreadcrumb, kanbanDueText, deriveBoard, type BoardModel } from "./boardModel";
export { projectColors, projectTint, projectSectionTint, safeProjectHue } from "./projectTint";
