import type {
  ChangeEvent,
  KeyboardEvent,
  KeyboardEventHandler,
  ReactElement,
  ReactNode,
  Ref,
} from "react";
import { tr } from "../i18n";
import { ErrorLine, SECRET_FIELD } from "./unlockParts";

// The fields a secret is typed into on the unlock and first-run cards, and the button that goes on
// with it. A field's label is its placeholder and accessible name on an unlock card; a captioned
// one (the first-run cards) has it written above it instead.

interface SecretFieldProps<E extends HTMLElement> {
  label: string;
  captioned?: boolean;
  value: string;
  onChange(value: string): void;
  onKeyDown?: KeyboardEventHandler<E>;
}

export interface PasswordFieldProps extends SecretFieldProps<HTMLInputElement> {
  autoComplete: string;
  ref?: Ref<HTMLInputElement>;
}

export interface PhraseFieldProps extends SecretFieldProps<HTMLTextAreaElement> {
  className?: string;
}

/** A field with its label written above it. */
export function Captioned({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="field">
      <span>{label}</span>
      {children}
    </label>
  );
}

/** What every secret field has: its name (unless captioned), what it holds, and its keys. */
function secretAttributes<E extends HTMLInputElement | HTMLTextAreaElement>(
  props: SecretFieldProps<E>,
) {
  const named = props.captioned ? undefined : props.label;
  return {
    ...SECRET_FIELD,
    placeholder: named,
    "aria-label": named,
    value: props.value,
    onChange: (event: ChangeEvent<E>) => props.onChange(event.target.value),
    onKeyDown: props.onKeyDown,
  };
}

/** The field alone, or under its caption. */
function captionedIf(props: { label: string; captioned?: boolean }, field: ReactElement) {
  return props.captioned ? <Captioned label={props.label}>{field}</Captioned> : field;
}

/** One password, hidden as it is typed. */
export function PasswordField(props: PasswordFieldProps) {
  return captionedIf(
    props,
    <input
      ref={props.ref}
      type="password"
      autoComplete={props.autoComplete}
      {...secretAttributes(props)}
    />,
  );
}

/** Twelve words, on three lines. */
export function PhraseField(props: PhraseFieldProps) {
  return captionedIf(
    props,
    <textarea className={props.className} rows={3} {...secretAttributes(props)} />,
  );
}

/** Under a password: whether this device opens by fingerprint from the next time on. */
export function FingerprintChoice({
  fingerprint,
  className,
}: {
  fingerprint: { offer: boolean; remember: boolean; setRemember(value: boolean): void };
  className: string;
}) {
  if (!fingerprint.offer) return null;
  return (
    <label className={className}>
      <input
        type="checkbox"
        checked={fingerprint.remember}
        onChange={(event) => fingerprint.setRemember(event.target.checked)}
      />
      {tr("unlock-with-fingerprint-next-time")}
    </label>
  );
}

export interface BusyButtonProps {
  busy: boolean;
  /** Whether what is typed is enough to try; the button waits for it otherwise. */
  ready?: boolean;
  label: string;
  /** What the button says while its work runs; its own label when not given. */
  busyLabel?: string;
  onClick(): void;
}

/** A card's main button, disabled while its work runs. */
export function BusyButton({
  busy,
  ready = true,
  label,
  busyLabel = label,
  onClick,
}: BusyButtonProps) {
  return (
    <button type="button" className="primary" disabled={busy || !ready} onClick={() => onClick()}>
      {busy ? busyLabel : label}
    </button>
  );
}

interface SubmitProps {
  error: string;
  busy: boolean;
  ready: boolean;
  submitLabel: string;
  busyLabel?: string;
  onSubmit(): void;
  /** Drawn between the field and the error line: a second field, a check box. */
  children?: ReactNode;
}

/** A field, what went wrong, and the button that tries what was typed. */
function SecretForm(props: SubmitProps & { field: ReactNode }) {
  return (
    <>
      {props.field}
      {props.children}
      <ErrorLine text={props.error} />
      <BusyButton
        busy={props.busy}
        ready={props.ready}
        label={props.submitLabel}
        busyLabel={props.busyLabel}
        onClick={props.onSubmit}
      />
    </>
  );
}

/** A form's props parted into its field's and its button's. */
function splitForm<P extends SubmitProps>(props: P) {
  const { error, busy, ready, submitLabel, busyLabel, onSubmit, children, ...field } = props;
  return { submit: { error, busy, ready, submitLabel, busyLabel, onSubmit, children }, field };
}

/**
 * A password form; Enter tries the password unless a try runs or the button waits, or does what
 * `onKeyDown` says instead.
 */
export function PasswordForm(props: PasswordFieldProps & SubmitProps) {
  const { submit, field } = splitForm(props);
  const enter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && !props.busy && props.ready) props.onSubmit();
  };
  return (
    <SecretForm
      {...submit}
      field={<PasswordField {...field} onKeyDown={field.onKeyDown ?? enter} />}
    />
  );
}

/** A form for the twelve words; Enter starts a new line. */
export function PhraseForm(props: PhraseFieldProps & SubmitProps) {
  const { submit, field } = splitForm(props);
  return <SecretForm {...submit} field={<PhraseField {...field} />} />;
}
