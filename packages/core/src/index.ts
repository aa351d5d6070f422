export * from "./ids";
export * from "./order";
export * from "./noteText";
export * from "./types";
export * from "./workspace";
export { LOCAL_ORIGIN, type WorkspaceOptions } from "./spaceState";
export { SCHEMA_VERSION, SchemaTooNewError, type MigrationResult } from "./schema";
export { NOTE_TRASH_MS, byIdDescending } from "./notes";
export { RESERVED_TAG_DEFAULTS, adoptReservedTags, tagIsUnder } from "./tags";
export { DAILY_REMINDER_CHARACTER_LIMIT, clampDailyReminder } from "./dailyReminder";
export { DEFAULT_CANVAS_NAME } from "./canvases";
export * from "./search";
export * from "./caseMarks";
export * from "./wikiLinks";
export * from "./noteFilter";
export * from "./doubledTicks";
export * from "./markdownTasks";
export * from "./sharedText";
export * from "./placeholders";
export * from "./diffLines";
export * from "./crypto/base64";
export * from "./crypto/recoveryWords";
export * from "./crypto/phrase";
export * from "./crypto/envelope";
export * from "./crypto/sealing";
export * from "./crypto/payload";
export {
  adoptSharedKey,
  canSealNow,
  sealPayloadNow,
  shareHeldKey,
  warmSealing,
} from "./crypto/heldKeys";
export * from "./crypto/docName";
export * from "./crypto/account";
export * from "./taskTypes";
export { hasCalendarDateShape, isCalendarDate, localDayOf, type CalendarDate } from "./localDay";
export {
  compareDayTasks,
  compareKanbanCards,
  defaultKanbanSlot,
  type DaySortable,
  type KanbanSortable,
} from "./board";
export { TASK_GRAPH_REPAIR_ORIGIN } from "./taskGraph";
export { CYCLE_REPAIR_ORIGIN } from "./cycles";
export { CARRY_ORIGIN, NOTE_BODY_GUID_PREFIX, type BodyReplacedListener } from "./replacedEntries";
export * from "./cards";
export * from "./decks";
export {
  MARKDOWN_DIALECT,
  MAX_BLOCK_NESTING,
  MAX_INLINE_NESTING,
  markdownParser,
} from "./markdownDialect";
export * from "./markdownHtml";
export { safeUrl, zoteroPage, isExternalAddress } from "./safeUrl";
export * from "./noteHistory";
export { moveTaskBeside, treeSiblings } from "./taskDrop";
export { progressTasks, taskProgressById, type ProgressTask } from "./taskProgress";
export * from "./backupNames";
export * from "./backupFile";
export * from "./copyWorkspace";
export * from "./markdownExport";
