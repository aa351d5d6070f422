// The date pieces the task page, the task menu and the calendar share.
export { MonthGrid, type MonthGridProps } from "./MonthGrid";
export { DatePicker, DATE_POPOVER_CLASS, type DatePickerProps } from "./DatePicker";
export { DATE_POPOVER_WIDTH, placeDatePopover } from "./datePickerPlace";
export { CalendarPanel, type CalendarPanelProps } from "./CalendarPanel";
