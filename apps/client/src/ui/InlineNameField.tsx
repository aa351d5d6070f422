import { useEffect, useRef, useState } from "react";
import { composing } from "./ModalActions";

export interface InlineNameFieldProps {
  initial: string;
  className?: string;
  ariaLabel?: string;
  placeholder?: string;
  /** Called once with the trimmed new name; a blank or unchanged name cancels instead. */
  onCommit(name: string): void;
  onCancel(): void;
}

/** Renames in place: Enter or leaving the field keeps the name, Escape drops the change. */
export function InlineNameField({
  initial,
  className,
  ariaLabel,
  placeholder,
  onCommit,
  onCancel,
}: InlineNameFieldProps) {
  const [value, setValue] = useState(initial);
  const field = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
    // A press elsewhere leaves the field, also on rows that take no focus so that they can be
    // dragged: the focus would stay here and the field open.
    const onPress = (event: PointerEvent) => {
      const el = field.current;
      if (el && !(event.target instanceof Node && el.contains(event.target))) el.blur();
    };
    window.addEventListener("pointerdown", onPress, true);
    return () => window.removeEventListener("pointerdown", onPress, true);
  }, []);
  const finish = (keep: boolean) => {
    if (done.current) return;
    done.current = true;
    const name = value.trim();
    if (keep && name && name !== initial) onCommit(name);
    else onCancel();
  };
  return (
    <input
      ref={field}
      type="text"
      className={className}
      aria-label={ariaLabel}
      placeholder={placeholder}
      value={value}
      autoComplete="off"
      spellCheck={false}
      onChange={(e) => setValue(e.target.value)}
      onBlur={() => finish(true)}
      onKeyDown={(e) => {
        if (composing(e)) return;
        if (e.key === "Enter") {
          e.preventDefault();
          finish(true);
        } else if (e.key === "Escape") {
          // The field's own Escape: it must not also close the dialog or menu around it.
          e.preventDefault();
          e.stopPropagation();
          finish(false);
        }
      }}
    />
  );
}
