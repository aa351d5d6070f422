import { useEffect, useRef, useState } from "react";
import { writeClipboardText } from "../host/clipboard";
import { tr } from "../i18n";

/** How long the result of a copy stays on the button. */
export const COPY_FEEDBACK_MS = 1_800;

/** Copies `text` and says whether it worked. */
export function CopyButton({ text, className }: { text: string; className?: string }) {
  const [result, setResult] = useState<"copied" | "failed" | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const press = useRef(0);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    const mine = ++press.current;
    let ok = true;
    try {
      await writeClipboardText(text);
    } catch {
      ok = false;
    }
    // Only the latest press decides what the button says and when it clears.
    if (mine !== press.current) return;
    setResult(ok ? "copied" : "failed");
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setResult(null), COPY_FEEDBACK_MS);
  };
  const label =
    result === "copied" ? tr("copied") : result === "failed" ? tr("could-not-copy") : tr("copy");
  return (
    <button type="button" className={className} onClick={() => void copy()}>
      {label}
    </button>
  );
}
