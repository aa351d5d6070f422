import { useCallback, useLayoutEffect, useRef } from "react";
import type { InputHTMLAttributes, KeyboardEvent, Ref } from "react";
import { composing } from "./ModalActions";
import { commitHandOver } from "./commitHandOver";
import { SteadyInput } from "./SteadyInput";

export interface ComposerInputProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  "onChange" | "onSubmit" | "value"
> {
  value: string;
  ref?: Ref<HTMLInputElement>;
  onChange(value: string): void;
  /** Called with the trimmed text on Enter; blank text submits nothing and is emptied. */
  onSubmit(value: string): void;
  /** Names the field so that, drawn again in the same moment, it keeps the focus and the caret. */
  keepFocusAs?: string;
}

// A field drawn again in the same moment (a turned phone moves the scene that holds it) keeps the
// focus: otherwise the keyboard goes and the next keys land nowhere. Cleared once that moment ends.
const leftFocused = commitHandOver<{ key: string; start: number | null; end: number | null }>();

function useFocusKept(key: string | undefined, input: { current: HTMLInputElement | null }) {
  useLayoutEffect(() => {
    const element = input.current;
    if (key === undefined || !element) return;
    const left = leftFocused.take((left) => left.key === key);
    if (left) {
      element.focus({ preventScroll: true });
      element.setSelectionRange(left.start, left.end);
    }
    return () => {
      if (document.activeElement !== element) return;
      leftFocused.give({ key, start: element.selectionStart, end: element.selectionEnd });
    };
  }, [key, input]);
}

/** A one-line input that adds something on Enter. Enter that ends an input-method composition is ignored. */
export function ComposerInput({
  value,
  onChange,
  onSubmit,
  onKeyDown,
  keepFocusAs,
  ref,
  ...rest
}: ComposerInputProps) {
  const own = useRef<HTMLInputElement | null>(null);
  const setRef = useCallback(
    (element: HTMLInputElement | null) => {
      own.current = element;
      if (typeof ref === "function") ref(element);
      else if (ref) ref.current = element;
    },
    [ref],
  );
  useFocusKept(keepFocusAs, own);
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
    <SteadyInput
      type="text"
      autoComplete="off"
      {...rest}
      ref={setRef}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={keyDown}
    />
  );
}
