import type { InputHTMLAttributes, KeyboardEvent, Ref } from "react";
import { composing } from "./ModalActions";

export interface ComposerInputProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  "onChange" | "onSubmit" | "value"
> {
  value: string;
  ref?: Ref<HTMLInputElement>;
  onChange(value: string): void;
  /** Called with the trimmed text on Enter; blank text submits nothing and is emptied. */
  onSubmit(value: string): void;
}

/** A one-line input that adds something on Enter. Enter that ends an input-method composition is ignored. */
export function ComposerInput({
  value,
  onChange,
  onSubmit,
  onKeyDown,
  ...rest
}: ComposerInputProps) {
  const keyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    onKeyDown?.(event);
    if (event.defaultPrevented || event.key !== "Enter") return;
    if (composing(event)) return;
    event.preventDefault();
    const text = value.trim();
    if (text) onSubmit(text);
    // Spaces left behind would hide the placeholder that says what the field is for.
    else if (value !== "") onChange("");
  };
  return (
    <input
      type="text"
      autoComplete="off"
      {...rest}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={keyDown}
    />
  );
}
