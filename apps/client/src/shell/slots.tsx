import { useMemo, type ReactNode } from "react";
import { tr } from "../i18n";
import { useBackdropClose } from "../ui/useBackdropClose";
import { useEscapeClose } from "../ui/useEscapeClose";

// The views and dialogs that later work builds stand here in their slots, under the names they will
// carry, so the shell's arrangement and callbacks are already in place.

function Slot({
  name,
  className,
  children,
}: {
  name: string;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <div className={`slot ${className ?? ""}`} data-slot={name}>
      {children}
    </div>
  );
}

/** The Settings button that shows the sync state. */
export { SyncBadge } from "./SyncBadge";

/** A scene that later work draws. */
export function SceneSlot({ view }: { view: string }) {
  const name = useMemo(
    () =>
      ({
        calendar: "CalendarView",
        kanban: "KanbanBoard",
        tasks: "TasksPanel",
      })[view] ?? view,
    [view],
  );
  return (
    <div className="panel panel-scene">
      <Slot name={name} />
    </div>
  );
}

/** A dialog that later work draws; Escape or a press beside it closes it. */
export function DialogSlot({ name, onClose }: { name: string; onClose: () => void }) {
  useEscapeClose(onClose);
  const backdrop = useBackdropClose(onClose);
  return (
    <div className="modal-backdrop" {...backdrop}>
      <div className="modal" role="dialog" aria-modal="true" aria-label={name} data-slot={name}>
        <button type="button" onClick={onClose}>
          {tr("close")}
        </button>
      </div>
    </div>
  );
}
