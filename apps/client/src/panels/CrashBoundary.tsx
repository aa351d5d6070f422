import { Component, type ReactNode } from "react";
import { useAppLock } from "../hooks/useAppLock";
import { tr } from "../i18n";
import { AppLockScreen } from "./AppLockScreen";
import { crashReport, rememberCrash } from "./crashLog";
import { selectWhole } from "./CrashMessage";

/**
 * The report of a failed render, behind the PIN like the page it replaces: the failed page took
 * its idle lock with it, and a report may quote a note.
 */
function CrashScreen({ report }: { report: string }) {
  const lock = useAppLock(true);
  if (lock.locked) return <AppLockScreen onUnlocked={lock.unlock} />;
  return (
    <div className="first-run crash-screen" role="alert">
      <div className="first-run-card">
        <div className="first-run-logo">Mivo</div>
        <h2>{tr("something-went-wrong")}</h2>
        <p>{tr("copy-this-and-send-it-to-the-developer")}</p>
        <pre className="crash-text selectable" onClick={selectWhole}>
          {report}
        </pre>
        <button type="button" className="primary" onClick={() => location.reload()}>
          {tr("reload")}
        </button>
      </div>
    </div>
  );
}

/** Replaces a page that failed to render with the crash report and a reload button. */
export class CrashBoundary extends Component<{ children: ReactNode }, { report: string | null }> {
  override state: { report: string | null } = { report: null };

  static getDerivedStateFromError(error: unknown): { report: string } {
    return { report: crashReport(error) };
  }

  override componentDidCatch(error: unknown): void {
    rememberCrash(error);
  }

  override render(): ReactNode {
    const { report } = this.state;
    return report === null ? this.props.children : <CrashScreen report={report} />;
  }
}
