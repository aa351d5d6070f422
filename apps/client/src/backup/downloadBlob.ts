import { detectDesktopShell } from "../host";

// A minute is long enough for any engine to start the download: WebKit may read the object URL
// after a zero-delay timer has already released it.
const RELEASE_AFTER_MS = 60_000;
/** How long the desktop shell may take to report a download's end before it counts as failed. */
export const DOWNLOAD_REPORT_MS = 120_000;
/** The window event the desktop host dispatches when a download ends. */
export const DOWNLOAD_EVENT = "mivo-download";

/** The desktop host's report of one download. */
interface DownloadReport {
  file?: unknown;
  ok?: unknown;
  error?: unknown;
}

/** Settles when the desktop host reports the named download's end; rejects on its failure. */
function whenHostSaved(fileName: string): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const finish = (error: Error | null) => {
      clearTimeout(timer);
      window.removeEventListener(DOWNLOAD_EVENT, onReport);
      if (error) reject(error);
      else resolve();
    };
    const onReport = (event: Event) => {
      const report = (event as CustomEvent<DownloadReport>).detail ?? {};
      if (report.file !== fileName) return;
      if (report.ok === true) finish(null);
      else
        finish(
          new Error(typeof report.error === "string" && report.error ? report.error : fileName),
        );
    };
    const timer = setTimeout(() => finish(new Error(fileName)), DOWNLOAD_REPORT_MS);
    window.addEventListener(DOWNLOAD_EVENT, onReport);
  });
}

/**
 * Offers the data to the person as a file download under the given name. In the desktop shell it
 * settles once the host has saved the file (a safety copy must exist before a restore wipes
 * anything); in a browser, once the download was started.
 */
export function downloadBlob(data: Blob, fileName: string): Promise<void> {
  const saved = detectDesktopShell() === "none" ? Promise.resolve() : whenHostSaved(fileName);
  // Callers that only offer a file need not wait, and must not see an unhandled rejection.
  saved.catch(() => {});
  const url = URL.createObjectURL(data);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  document.body.append(link);
  try {
    link.click();
  } finally {
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), RELEASE_AFTER_MS);
  }
  return saved;
}
