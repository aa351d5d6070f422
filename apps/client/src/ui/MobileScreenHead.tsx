import type { ReactNode } from "react";
import { useNarrow } from "../hooks/layout";

/**
 * A view's screen head on the phone: its name on the left, its own actions on the right. Outside
 * the narrow layouts it draws nothing unless told to draw always.
 */
export function MobileScreenHead({
  title,
  actions,
  always = false,
}: {
  title: string;
  actions?: ReactNode;
  always?: boolean;
}) {
  const narrow = useNarrow();
  if (!narrow && !always) return null;
  return (
    <div className="mobile-axis-head mobile-notes-head mobile-screen-head">
      <div className="mobile-screen-title">{title}</div>
      <div className="mobile-notes-head-actions">{actions}</div>
    </div>
  );
}
