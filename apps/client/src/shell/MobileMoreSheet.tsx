import { useEffect, useRef } from "react";
import { MenuItem } from "../ui/PointerMenu";
import type { MainView } from "./navigation";
import { moreViewName, MoreViewIcon } from "./mobileViews";

/** The views behind "More", as a menu above the bar. */
export function MobileMoreSheet({
  views,
  current,
  onChoose,
  onClose,
}: {
  views: readonly MainView[];
  current: MainView;
  onChoose: (view: MainView) => void;
  onClose: () => void;
}) {
  const sheet = useRef<HTMLDivElement>(null);
  const latest = useRef(onClose);
  latest.current = onClose;
  useEffect(() => {
    const outside = (event: PointerEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      if (!target || sheet.current?.contains(target) || target.closest(".mobile-nav")) return;
      latest.current();
    };
    window.addEventListener("pointerdown", outside, true);
    return () => window.removeEventListener("pointerdown", outside, true);
  }, []);
  return (
    <div className="mobile-more-sheet" role="menu" ref={sheet}>
      {views.map((view) => (
        <MenuItem
          key={view}
          role="menuitemradio"
          aria-checked={view === current}
          className={`menu-item${view === current ? " active" : ""}`}
          onClick={() => {
            onClose();
            onChoose(view);
          }}
        >
          <MoreViewIcon view={view} size={18} />
          <span>{moreViewName(view)}</span>
        </MenuItem>
      ))}
    </div>
  );
}
