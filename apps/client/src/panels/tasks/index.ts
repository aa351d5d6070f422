// The tasks panel's public pieces: the board, the calendar and the projects' views build on them.
export { TasksPanel, type TasksPanelProps } from "./TasksPanel";
export { TaskTree, type TaskTreeProps } from "./TaskTree";
export { ProjectSection, type ProjectSectionProps } from "./ProjectSection";
export { TaskContextMenu, type TaskContextMenuProps } from "./TaskContextMenu";
export { RenameTaskDialog } from "./RenameTaskDialog";
export { CycleDialog } from "./CycleDialog";
export { TaskCompletionStamp } from "./TaskCompletionStamp";
export { filterTaskTree, type TaskTreeFilterResult } from "./filterTaskTree";
export { originRatio, rememberDetailOrigin, rememberTaskOrigin } from "./taskOrigin";
export { placeTaskMenu } from "./taskMenuPlace";
export { dropTaskOnRow, dropTaskOutside, TASK_OUTSIDE_ZONES } from "./taskDrops";
export { collapsedProjectGroups, toggleProjectGroup } from "./projectGroups";
export { applyCycle, cycleActionOf, initialCycleSpec } from "./taskActions";
