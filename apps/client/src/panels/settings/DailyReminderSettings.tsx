import { useEffect, useRef, useState } from "react";
import { clampDailyReminder, DAILY_REMINDER_CHARACTER_LIMIT } from "@mivo/core";
import { tr } from "../../i18n";
import { pageSpace } from "../../hooks/pageSpace";
import { useQuery } from "../../hooks/useQuery";
import "../reminder/reminder.css";

const codePoints = (text: string) => [...text].length;

/** The editor of the space's daily reminder text. */
export function DailyReminderSettings() {
  const ws = pageSpace().workspace;
  const stored = useQuery(() => ws.dailyReminder());
  // The field keeps its own text: the stored form drops a blank text, and replacing the field's
  // value with it would eat a first space and move the caret.
  const [text, setText] = useState(stored);
  const lastWritten = useRef(stored);

  // Another device's change is taken; the echo of this editor's own write is not.
  useEffect(() => {
    if (stored === lastWritten.current) return;
    lastWritten.current = stored;
    setText(stored);
  }, [stored]);

  const change = (value: string) => {
    const clamped = clampDailyReminder(value);
    setText(clamped);
    ws.setDailyReminder(clamped);
    lastWritten.current = ws.dailyReminder();
  };

  return (
    <div className="daily-reminder-editor">
      <textarea
        aria-label={tr("daily-reminder")}
        rows={7}
        dir="auto"
        value={text}
        placeholder={tr("what-must-not-be-forgotten")}
        onChange={(event) => change(event.target.value)}
      />
      <div className="daily-reminder-count">
        {tr("characters-value-of-value", {
          count: codePoints(text),
          limit: DAILY_REMINDER_CHARACTER_LIMIT,
        })}
      </div>
    </div>
  );
}
