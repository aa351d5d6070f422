import { useEffect, useRef } from "react";
import { tr } from "../../i18n";
import { pageSpace } from "../../hooks/pageSpace";
import { useQuery } from "../../hooks/useQuery";
import { useEscapeClose } from "../../ui/useEscapeClose";
import "./reminder.css";

/** The day's reminder over everything else; only its button, Escape or Back dismisses it. */
export function DailyReminderDialog({ onClose }: { onClose: () => void }) {
  const ws = pageSpace().workspace;
  const text = useQuery(() => ws.dailyReminder());
  const button = useRef<HTMLButtonElement>(null);
  useEscapeClose(onClose);
  useEffect(() => button.current?.focus(), []);
  // The backdrop takes no presses: a stray tap must not dismiss the day's reminder.
  return (
    <div className="modal-backdrop daily-reminder-backdrop">
      <section
        className="modal daily-reminder"
        role="dialog"
        aria-modal="true"
        aria-labelledby="daily-reminder-title"
      >
        <h3 id="daily-reminder-title">{tr("daily-reminder")}</h3>
        <p className="daily-reminder-text" dir="auto">
          {text}
        </p>
        <div className="modal-actions">
          <button ref={button} type="button" className="primary" onClick={onClose}>
            {tr("close-reminder")}
          </button>
        </div>
      </section>
    </div>
  );
}
