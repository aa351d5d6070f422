import { tr } from "../i18n";

/** Selects the whole block on a click, so a report or a phrase is copied in one step. */
export function selectWhole(event: { currentTarget: HTMLElement }): void {
  const range = document.createRange();
  range.selectNodeContents(event.currentTarget);
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

/** The crash report of an earlier run, shown once after every lock. */
export function CrashMessage({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  return (
    <div className="first-run crash-screen">
      <div className="first-run-card">
        <div className="first-run-logo">Mivo</div>
        <h2>{tr("something-went-wrong-last-time")}</h2>
        <p>{tr("copy-this-and-send-it-to-the-developer")}</p>
        <pre className="crash-text selectable" onClick={selectWhole}>
          {text}
        </pre>
        <button type="button" className="primary" onClick={onDismiss}>
          {tr("continue")}
        </button>
      </div>
    </div>
  );
}
