import { readStored, removeStored, writeStored } from "../storage/pageStorage";

export const CRASH_KEY = "mivo:last-crash";

// Tokens, keys and long ids must not travel in a report someone pastes into a message.
const TOKEN_LIKE = /[A-Za-z0-9+/_=-]{24,}/g;
const QUERY = /\?[^:)\s]*/g;
const MESSAGE_LIMIT = 300;
const FRAME_LIMIT = 12;
const STORED_LIMIT = 4_000;

function isErrorObject(value: unknown): value is Error {
  return value instanceof Error;
}

/** The report of a thrown value: its message line, then at most 12 cleaned stack lines. */
export function crashReport(error: unknown): string {
  const head = isErrorObject(error) ? `${error.name}: ${error.message}` : String(error);
  const message = head.replace(/\s+/g, " ").replace(TOKEN_LIKE, "…").slice(0, MESSAGE_LIMIT);
  const lines = [message];
  if (isErrorObject(error) && typeof error.stack === "string") {
    for (const frame of error.stack.split("\n").slice(1, 1 + FRAME_LIMIT)) {
      lines.push(frame.trim().replace(QUERY, "").replace(TOKEN_LIKE, "…"));
    }
  }
  return lines.join("\n");
}

/** Stores the crash as the last one; never throws, since storage may be what failed. */
export function rememberCrash(error: unknown): void {
  try {
    const entry = `${new Date().toISOString()}\n${crashReport(error)}`;
    writeStored(CRASH_KEY, entry.slice(0, STORED_LIMIT));
  } catch {
    // Nothing more can be done with a crash that cannot be written down.
  }
}

/** The stored crash log, or null. */
export function lastCrash(): string | null {
  return readStored(CRASH_KEY);
}

/** Removes the crash log; never throws. */
export function forgetCrash(): void {
  try {
    removeStored(CRASH_KEY);
  } catch {
    // Shown once more at the next start.
  }
}

/** Records uncaught errors and unhandled rejections of the page. */
export function installCrashLog(): () => void {
  const onError = (event: ErrorEvent) => rememberCrash(event.error ?? event.message);
  const onRejection = (event: PromiseRejectionEvent) => rememberCrash(event.reason);
  window.addEventListener("error", onError);
  window.addEventListener("unhandledrejection", onRejection);
  return () => {
    window.removeEventListener("error", onError);
    window.removeEventListener("unhandledrejection", onRejection);
  };
}
