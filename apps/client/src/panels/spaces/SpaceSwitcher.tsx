import { useEffect, useReducer, useRef, useState, type ReactNode } from "react";
import { tr, useLanguage } from "../../i18n";
import { listSpaces, switchSpace } from "../../storage/spaces";
import { ChevronIcon } from "../../ui/icons";
import { CreateSpaceDialog } from "./CreateSpaceDialog";
import { spaceServices } from "./spaceServices";
import "./spaces.css";

/** The current space's name at the top of the Library, its list of spaces and "Add space". */
export function SpaceSwitcher({ actions }: { actions?: ReactNode }) {
  useLanguage();
  const [open, setOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const root = useRef<HTMLDivElement>(null);
  const spaces = listSpaces();
  // The space this page shows, which another window's switch does not change.
  const services = spaceServices.use();
  const activeId = services.spaceId;
  const current = spaces.find((space) => space.id === activeId) ?? spaces[0]!;

  // Capture phase: a dialog that swallows its own events cannot keep the list open above it.
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      setOpen(false);
    };
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [open]);

  const toggle = () => {
    if (open) {
      setOpen(false);
      return;
    }
    setOpen(true);
    // Spaces made or removed on other devices since the last unlock; offline changes nothing.
    services
      .refreshCloudKeyring()
      .then(async (changed) => {
        if (!changed) return;
        await services.adoptCloudSpaces();
        redraw();
      })
      .catch(() => {});
  };

  return (
    <div className="space-switcher" ref={root}>
      <div className="space-switcher-row">
        <button
          type="button"
          className="space-switcher-button"
          title={tr("space-value", { name: current.name })}
          aria-expanded={open}
          aria-haspopup="menu"
          onClick={toggle}
        >
          <span className="space-switcher-name">{current.name}</span>
          <ChevronIcon direction={open ? "left" : "right"} size={13} />
        </button>
        {actions}
      </div>
      {open && (
        <div className="space-switcher-list" role="menu">
          {spaces.map((space) => (
            <button
              key={space.id}
              type="button"
              role="menuitemradio"
              aria-checked={space.id === activeId}
              className={space.id === activeId ? "active" : undefined}
              onClick={() => {
                setOpen(false);
                if (space.id !== activeId) switchSpace(space.id);
              }}
            >
              {space.name}
            </button>
          ))}
          <hr />
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setOpen(false);
              setCreating(true);
            }}
          >
            {tr("add-space")}
          </button>
        </div>
      )}
      {creating && <CreateSpaceDialog onCancel={() => setCreating(false)} />}
    </div>
  );
}
