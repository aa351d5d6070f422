import type { ReactNode } from "react";
import { useNarrow } from "../hooks/layout";

/** A narrow screen's head: its name on the left, its own actions on the right. */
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
      <h2>{title}</h2>
      {actions && <div className="mobile-notes-head-actions">{actions}</div>}
    </div>
  );
}
