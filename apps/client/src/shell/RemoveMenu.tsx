import { useEffect, useRef, useState } from "react";
import { tr } from "../i18n";
import { openOnPress } from "../ui/PointerMenu";

/** One choice of the remove menu. */
export interface RemoveOption {
  label: string;
  action: () => void;
  danger?: boolean;
}

/** A red "×" that opens the given removal choices; it knows nothing of note states. */
export function RemoveMenu({
  options,
  title = tr("remove"),
  align = "end",
}: {
  options: readonly RemoveOption[];
  title?: string;
  align?: "start" | "end";
}) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const outside = (event: PointerEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      setOpen(false);
    };
    document.addEventListener("pointerdown", outside, true);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("pointerdown", outside, true);
      document.removeEventListener("keydown", escape);
    };
  }, [open]);

  return (
    <div className="remove-menu" ref={box}>
      <button
        type="button"
        className={`icon-button remove-trigger${open ? " active" : ""}`}
        title={title}
        aria-label={title}
        aria-haspopup="menu"
        aria-expanded={open}
        {...openOnPress(() => setOpen((was) => !was))}
      >
        ×
      </button>
      {open && (
        <div className={`pointer-menu remove-menu-popover align-${align}`} role="menu">
          {options.map((option) => (
            <button
              key={option.label}
              type="button"
              role="menuitem"
              className={`menu-item${option.danger ? " danger" : ""}`}
              onClick={() => {
                setOpen(false);
                option.action();
              }}
            >
              {option.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
