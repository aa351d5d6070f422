import { useState, useSyncExternalStore } from "react";
import { tr } from "../../i18n";
import {
  appPinMatches,
  appPinSet,
  clearAppPin,
  IDLE_CHOICES,
  idleTimeout,
  setAppPin,
  setIdleTimeout,
  subscribeAppLock,
} from "../../storage/appLock";
import { useBusyRunner } from "../../ui/useBusyRunner";
import { ChoiceGroup, SecretField, SettingsBlock, SettingsNote } from "./settingsParts";

/** The shortest and longest PIN; the PIN screen tests a PIN on Enter or at the longest length. */
export const PIN_MIN = 4;
export const PIN_MAX = 8;

const digitsOnly = (text: string) => text.replace(/\D/g, "").slice(0, PIN_MAX);

function PinField(props: {
  value: string;
  onChange(value: string): void;
  onEnter?: () => void;
  autoFocus?: boolean;
}) {
  return (
    <SecretField
      label={tr("pin-2")}
      placeholder={tr("four-digits")}
      inputMode="numeric"
      autoFocus={props.autoFocus}
      value={props.value}
      onChange={(text) => props.onChange(digitsOnly(text))}
      onEnter={props.onEnter}
    />
  );
}

/** The app PIN that locks the screen after a chosen idle time. */
export function AppPinSection() {
  const pinSet = useSyncExternalStore(subscribeAppLock, appPinSet, appPinSet);
  const idle = useSyncExternalStore(subscribeAppLock, idleTimeout, idleTimeout);
  const [pin, setPin] = useState("");
  const [removing, setRemoving] = useState(false);
  const [note, setNote] = useState("");
  const [error, setError] = useState("");
  const { busy, run } = useBusyRunner();
  const ready = pin.length >= PIN_MIN && !busy;

  // Storage that refuses the write leaves the lock as it was: said, never shown as done.
  const refused = () => {
    setNote("");
    setError(tr("could-not-change-the-setting"));
  };

  const enable = () =>
    run(async () => {
      if (pin.length < PIN_MIN) return;
      try {
        await setAppPin(pin);
      } catch {
        refused();
        return;
      }
      setPin("");
      setError("");
      setNote(tr("pin-set"));
    });

  // The PIN is asked for again, so whoever the lock stands against cannot lift it with one press.
  const remove = () =>
    run(async () => {
      if (pin.length < PIN_MIN) return;
      if (!(await appPinMatches(pin))) {
        setError(tr("wrong-pin"));
        return;
      }
      try {
        // Said removed only once a crash can no longer bring it back.
        await clearAppPin();
      } catch {
        refused();
        return;
      }
      setPin("");
      setRemoving(false);
      setError("");
      setNote(tr("pin-removed"));
    });

  let body;
  if (!pinSet) {
    body = (
      <div className="settings-form">
        <PinField value={pin} onChange={setPin} onEnter={() => void enable()} />
        <div className="settings-actions">
          <button type="button" className="primary" disabled={!ready} onClick={() => void enable()}>
            {tr("enable")}
          </button>
        </div>
      </div>
    );
  } else {
    body = (
      <>
        <ChoiceGroup
          label={tr("lock-after")}
          value={String(idle)}
          choices={IDLE_CHOICES.map((ms) => ({
            value: String(ms),
            label: tr("value-min", { minutes: ms / 60_000 }),
          }))}
          onChange={(value) => {
            try {
              setIdleTimeout(Number(value));
              setError("");
            } catch {
              refused();
            }
          }}
        />
        {removing ? (
          <div className="settings-form">
            <PinField value={pin} onChange={setPin} onEnter={() => void remove()} autoFocus />
            <SettingsNote text={error} error />
            <div className="settings-actions">
              <button
                type="button"
                onClick={() => {
                  setRemoving(false);
                  setPin("");
                  setError("");
                }}
              >
                {tr("cancel")}
              </button>
              <button
                type="button"
                className="danger"
                disabled={!ready}
                onClick={() => void remove()}
              >
                {tr("remove")}
              </button>
            </div>
          </div>
        ) : (
          <button
            type="button"
            onClick={() => {
              setRemoving(true);
              setNote("");
            }}
          >
            {tr("remove-pin")}
          </button>
        )}
      </>
    );
  }
  return (
    <SettingsBlock
      title={tr("app-pin")}
      hint={tr("locks-the-screen-after-inactivity-the-space-password-not-the-pin-encrypts-data")}
    >
      <div data-block="pin">
        {body}
        <SettingsNote text={note} />
        {!removing && <SettingsNote text={error} error />}
      </div>
    </SettingsBlock>
  );
}
