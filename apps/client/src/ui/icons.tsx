import type { ReactNode } from "react";

export interface IconProps {
  /** Shown size in pixels. */
  size?: number;
}

/** Stroke width in drawing units that gives a 1.25-pixel line at any size. */
export function iconStrokeWidth(size: number): number {
  return (1.25 * 24) / size;
}

function Icon({ size = 16, children }: IconProps & { children: ReactNode }) {
  return (
    <svg
      className="icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={iconStrokeWidth(size)}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

const dot = (cx: number, cy: number, r: number) => (
  <circle key={`${cx},${cy}`} cx={cx} cy={cy} r={r} fill="currentColor" stroke="none" />
);

export function ArchiveIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <rect x="3" y="4" width="18" height="4.5" rx="1" />
      <path d="M5 8.5V19a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V8.5" />
      <path d="M12 11.5v5.5m-2.5-2.5L12 17l2.5-2.5" />
    </Icon>
  );
}

export function BoardIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <rect x="3" y="4" width="18" height="16" rx="2.5" />
      <path d="M9 4v16M15 4v16M5.5 7.5h1.5M11.25 7.5h1.5M17 7.5h1.5" />
    </Icon>
  );
}

export function CalendarIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <rect x="3.5" y="5" width="17" height="15.5" rx="2" />
      <path d="M3.5 10h17M8 3v4M16 3v4" />
    </Icon>
  );
}

export function CanvasIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <rect x="3" y="4" width="8" height="6" rx="1.5" />
      <rect x="13" y="14" width="8" height="6" rx="1.5" />
      <path d="M7 10v7h6" />
    </Icon>
  );
}

export function CardsIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <rect x="4" y="7" width="13" height="13" rx="2" />
      <path d="M8 4h10a2 2 0 0 1 2 2v10" />
    </Icon>
  );
}

export function ChecklistIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <rect x="3.5" y="4.5" width="6" height="6" rx="1.2" />
      <path d="m5 7.5 1.2 1.2L8.3 6.3M13 7.5h7.5M4 16.5h16.5" />
    </Icon>
  );
}

const CHEVRONS = { left: "m14 6-6 6 6 6", right: "m10 6 6 6-6 6", down: "m6 10 6 6 6-6" } as const;

export function ChevronIcon({
  direction = "right",
  ...p
}: IconProps & { direction?: keyof typeof CHEVRONS }) {
  return (
    <Icon {...p}>
      <path d={CHEVRONS[direction]} />
    </Icon>
  );
}

export function ClockIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M12 7.5V12l3 2" />
    </Icon>
  );
}

export function ExternalLinkIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <path d="M13 4h7v7M20 4l-9 9" />
      <path d="M18 14v4.5A1.5 1.5 0 0 1 16.5 20h-11A1.5 1.5 0 0 1 4 18.5v-11A1.5 1.5 0 0 1 5.5 6H10" />
    </Icon>
  );
}

export function FocusIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <circle cx="12" cy="12" r="7" />
      {dot(12, 12, 1.5)}
    </Icon>
  );
}

export function FrameIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <path d="M4 9V5a1 1 0 0 1 1-1h4M15 4h4a1 1 0 0 1 1 1v4M20 15v4a1 1 0 0 1-1 1h-4M9 20H5a1 1 0 0 1-1-1v-4" />
    </Icon>
  );
}

export function GripIcon(p: IconProps) {
  return <Icon {...p}>{[9, 15].flatMap((x) => [6, 12, 18].map((y) => dot(x, y, 1)))}</Icon>;
}

export function HistoryIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <path d="M4 12a8 8 0 1 0 2.35-5.65L4 8.7" />
      <path d="M4 4v4.7h4.7M12 8v4l2.8 1.8" />
    </Icon>
  );
}

export function InboxIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <path d="M3.5 13.5 6 5.5h12l2.5 8" />
      <path d="M3.5 13.5V18a1.5 1.5 0 0 0 1.5 1.5h14a1.5 1.5 0 0 0 1.5-1.5v-4.5h-5a3.5 3.5 0 0 1-7 0z" />
    </Icon>
  );
}

export function LinkIcon({ linked = false, ...p }: IconProps & { linked?: boolean }) {
  return (
    <Icon {...p}>
      <path d="M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1 1" />
      <path d="M14 10a4 4 0 0 0-5.66 0l-3 3A4 4 0 0 0 11 18.66l1-1" />
      {linked && <path d="m17 17 3.5 3.5m0-3.5L17 20.5" />}
    </Icon>
  );
}

export function MoreDotsIcon(p: IconProps) {
  return <Icon {...p}>{[5, 12, 19].map((x) => dot(x, 12, 1.6))}</Icon>;
}

export function NoteIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <path d="M6 3.5h8.5L19 8v11a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 5 19V5a1.5 1.5 0 0 1 1-1.5z" />
      <path d="M14 3.5V8h5M8.5 12.5h7M8.5 16h5" />
    </Icon>
  );
}

export function OpenCircleIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <path d="M7 17 17 7M9 7h8v8" />
    </Icon>
  );
}

export function OutlineIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <path d="M5 7h14M5 12h14M5 17h14" />
    </Icon>
  );
}

export function PencilIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <path d="M15.5 4.5a2.1 2.1 0 0 1 3 3L8 18l-4 1 1-4z" />
      <path d="m14 6 3 3" />
    </Icon>
  );
}

export function PinIcon({ filled = false, ...p }: IconProps & { filled?: boolean }) {
  return (
    <Icon {...p}>
      <path d="M9 3.5h6l-1 5 3 3.5H7l3-3.5z" fill={filled ? "currentColor" : "none"} />
      <path d="M12 12v8.5" />
    </Icon>
  );
}

export function ProjectIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <rect x="3.5" y="4.5" width="17" height="15" rx="2.5" />
      <path d="M3.5 9h17" />
    </Icon>
  );
}

export function PublishIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M3.5 12h17M12 3.5c2.4 2.4 3.5 5.3 3.5 8.5s-1.1 6.1-3.5 8.5c-2.4-2.4-3.5-5.3-3.5-8.5s1.1-6.1 3.5-8.5z" />
    </Icon>
  );
}

export function ReadingIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <text
        x="12"
        y="12"
        textAnchor="middle"
        dominantBaseline="central"
        fontSize="21"
        fontWeight="600"
        fill="currentColor"
        stroke="none"
      >
        Aa
      </text>
    </Icon>
  );
}

export function SearchIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <circle cx="11" cy="11" r="6" />
      <path d="m15.5 15.5 4 4" />
    </Icon>
  );
}

export function SettingsIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <path d="M12 3.5l1.6 2.1 2.6-.6.6 2.6 2.6.6-.6 2.6L20.5 12l-1.7 1.2.6 2.6-2.6.6-.6 2.6-2.6-.6L12 20.5l-1.6-2.1-2.6.6-.6-2.6-2.6-.6.6-2.6L3.5 12l1.7-1.2-.6-2.6 2.6-.6.6-2.6 2.6.6z" />
      <circle cx="12" cy="12" r="3" />
    </Icon>
  );
}

export function SortIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <path d="M5 7h14M5 12h10M5 17h6" />
    </Icon>
  );
}

export function SquarePlusIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <rect x="4" y="4" width="16" height="16" rx="3" />
      <path d="M12 8.5v7M8.5 12h7" />
    </Icon>
  );
}

export function TagIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <path d="M3.5 12.3V4.5a1 1 0 0 1 1-1h7.8l8.2 8.2a1.4 1.4 0 0 1 0 2l-6.8 6.8a1.4 1.4 0 0 1-2 0z" />
      <circle cx="8" cy="8" r="1.5" />
    </Icon>
  );
}

export function TasksFromNoteIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <rect x="3.5" y="3.5" width="6" height="6" rx="1.2" />
      <path d="m5 6.5 1.2 1.2L8.3 5.3M13 6.5h7.5M16.5 10v5m-2-2 2 2 2-2M4 19h16.5" />
    </Icon>
  );
}

export function TrashIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <path d="M4 6.5h16M9.5 6.5V4.5h5v2M6 6.5l1 13a1 1 0 0 0 1 1h8a1 1 0 0 0 1-1l1-13M10 10.5v6M14 10.5v6" />
    </Icon>
  );
}

export function TreeIcon({ collapsed = false, ...p }: IconProps & { collapsed?: boolean }) {
  return (
    <Icon {...p}>
      <path d={collapsed ? "m8 8 4-4 4 4M8 16l4 4 4-4" : "m8 4 4 4 4-4M8 20l4-4 4 4"} />
    </Icon>
  );
}

export function TypewriterIcon(p: IconProps) {
  return (
    <Icon {...p}>
      <path d="M8 7h8M4.5 12h15M8 17h8" />
    </Icon>
  );
}

export function WindowOnTopIcon({ active = false, ...p }: IconProps & { active?: boolean }) {
  return (
    <Icon {...p}>
      <rect x="3.5" y="8.5" width="11" height="9" rx="1.5" />
      <rect
        x="9.5"
        y="5.5"
        width="11"
        height="9"
        rx="1.5"
        fill={active ? "currentColor" : "none"}
        fillOpacity={active ? 0.28 : undefined}
      />
      <path d="m13 3.5 2-2 2 2" />
    </Icon>
  );
}
