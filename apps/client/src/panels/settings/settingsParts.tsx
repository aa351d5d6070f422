import type { ReactNode } from "react";

/** A titled block of a settings section. */
export function SettingsBlock(props: { title?: string; hint?: string; children?: ReactNode }) {
  return (
    <section className="settings-block">
      {props.title !== undefined && <h4 className="settings-block-title">{props.title}</h4>}
      {props.hint !== undefined && <p className="settings-hint">{props.hint}</p>}
      {props.children}
    </section>
  );
}

/** One choice among a few, applied at once. */
export function ChoiceGroup<T extends string>(props: {
  label: string;
  groupLabel?: string;
  value: T;
  choices: readonly { value: T; label: string }[];
  onChange(value: T): void;
}) {
  return (
    <div className="settings-row">
      <span className="settings-row-label">{props.label}</span>
      <div
        className="settings-choices"
        role="radiogroup"
        aria-label={props.groupLabel ?? props.label}
      >
        {props.choices.map((choice) => (
          <button
            key={choice.value}
            type="button"
            role="radio"
            aria-checked={choice.value === props.value}
            className={`settings-choice${choice.value === props.value ? " active" : ""}`}
            onClick={() => props.onChange(choice.value)}
          >
            {choice.label}
          </button>
        ))}
      </div>
    </div>
  );
}

/** A row of on/off buttons. */
export function ToggleRow<T extends string>(props: {
  label?: string;
  items: readonly { value: T; label: string; on: boolean; disabled?: boolean }[];
  onToggle(value: T): void;
}) {
  return (
    <div className="settings-row">
      {props.label !== undefined && <span className="settings-row-label">{props.label}</span>}
      <div className="settings-choices">
        {props.items.map((item) => (
          <button
            key={item.value}
            type="button"
            aria-pressed={item.on}
            disabled={item.disabled}
            className={`settings-choice${item.on ? " active" : ""}`}
            onClick={() => props.onToggle(item.value)}
          >
            {item.label}
          </button>
        ))}
      </div>
    </div>
  );
}

/** A short note under a block: a success line or an error. */
export function SettingsNote({ text, error = false }: { text: string; error?: boolean }) {
  if (!text) return null;
  return (
    <p className={error ? "settings-error" : "settings-ok"} role={error ? "alert" : "status"}>
      {text}
    </p>
  );
}

/** A masked field for a password or PIN: nothing completes, capitalises or corrects it. */
export function SecretField(props: {
  label: string;
  value: string;
  onChange(value: string): void;
  onEnter?: () => void;
  autoFocus?: boolean;
  inputMode?: "numeric";
  placeholder?: string;
}) {
  return (
    <label className="settings-field">
      <span className="settings-row-label">{props.label}</span>
      <input
        type="password"
        autoComplete="off"
        autoCapitalize="off"
        autoCorrect="off"
        spellCheck={false}
        autoFocus={props.autoFocus}
        inputMode={props.inputMode}
        placeholder={props.placeholder}
        value={props.value}
        onChange={(event) => props.onChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== "Enter" || event.nativeEvent.isComposing || !props.onEnter) return;
          event.preventDefault();
          props.onEnter();
        }}
      />
    </label>
  );
}
