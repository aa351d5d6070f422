import type { ReactNode } from "react";

/**
 * A view's head in the narrow layouts: its name on the left, its own actions on the right. It
 * draws nothing on the desktop unless told to draw always.
 */
export function MobileScreenHead({
  title,
  actions,
  always = false,
  narrow = true,
}: {
  title: ReactNode;
  actions?: ReactNode;
  always?: boolean;
  /** Whether the page stands in a narrow layout. */
  narrow?: boolean;
}) {
  if (!narrow && !always) return null;
  return (
    <div className="mobile-axis-head mobile-notes-head mobile-screen-head">
      <div className="mobile-screen-title">{title}</div>
      {actions && <div className="mobile-notes-head-actions">{actions}</div>}
    </div>
  );
}
