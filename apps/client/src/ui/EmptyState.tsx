import type { ReactNode } from "react";

/** An empty whole screen on a phone or tablet: a sign, one line and at most one hint. */
export function EmptyState({
  icon,
  title,
  hint,
}: {
  icon: ReactNode;
  title: string;
  hint?: string;
}) {
  return (
    <div className="empty-state">
      {icon}
      <div className="empty-state-title">{title}</div>
      {hint !== undefined && <div className="empty-state-hint">{hint}</div>}
    </div>
  );
}
