import { useEffect, useRef, useState } from "react";
import { tr } from "../i18n";
import { appPinMatches } from "../storage/appLock";

// Settings take 4 to 8 digits. A right PIN opens as it is typed; a miss is told only when the
// person asks (Open, Enter) or at eight digits, since a shorter typed PIN may still be growing.
const MIN_PIN_DIGITS = 4;

/** The PIN screen over a loaded space; calls `onUnlocked` when the typed PIN matches. */
export function AppLockScreen({ onUnlocked }: { onUnlocked: () => void }) {
  const [pin, setPin] = useState("");
  const [error, setError] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  // Checks overlap while digits are typed: only the newest answer may act.
  const latest = useRef(0);
  const done = useRef(false);

  useEffect(() => field.current?.focus(), []);

  const check = (digits: string, final: boolean) => {
    const mine = ++latest.current;
    appPinMatches(digits).then(
      (match) => {
        if (done.current || mine !== latest.current) return;
        if (match) {
          done.current = true;
          onUnlocked();
        } else if (final || digits.length >= 8) {
          setPin("");
          setError(true);
        }
      },
      () => {},
    );
  };

  return (
    <div className="unlock">
      <div className="unlock-card">
        <div className="first-run-logo">Mivo</div>
        <p>{tr("app-is-locked")}</p>
        <input
          ref={field}
          type="password"
          inputMode="numeric"
          autoComplete="off"
          placeholder={tr("pin-2")}
          aria-label={tr("pin-2")}
          value={pin}
          onChange={(event) => {
            const digits = event.target.value.replace(/\D/g, "");
            setPin(digits);
            setError(false);
            if (digits.length >= MIN_PIN_DIGITS) check(digits, false);
            else latest.current++;
          }}
          onKeyDown={(event) => {
            if (event.key === "Enter") check(pin, true);
          }}
        />
        {error && (
          <p className="unlock-error" role="alert">
            {tr("incorrect-pin")}
          </p>
        )}
        <button
          type="button"
          className="primary"
          disabled={pin.length < MIN_PIN_DIGITS}
          onClick={() => {
            check(pin, true);
            field.current?.focus();
          }}
        >
          {tr("open")}
        </button>
        <p className="unlock-hint">
          {tr("mivo-opens-as-soon-as-the-right-pin-is-typed-if-nothing-happens-press-open")}
        </p>
      </div>
    </div>
  );
}
