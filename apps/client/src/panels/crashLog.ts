import { isSpaceLocked } from "../storage/keyStore";
import { readStored, removeStored, writeStored } from "../storage/pageStorage";
import { activeSpaceId } from "../storage/spaces";

export const CRASH_KEY = "mivo:last-crash";

// Tokens, keys and long ids must not travel in a report someone pastes into a message.
const TOKEN_LIKE = /[A-Za-z0-9+/_=-]{24,}/g;
const QUERY = /\?[^:)\s]*/g;
const TOKEN_VALUE = /(token=)[^&\s):]*/gi;
const MESSAGE_LIMIT = 300;
const FRAME_LIMIT = 12;
const STORED_LIMIT = 4_000;

function isErrorObject(value: unknown): value is Error {
  return value instanceof Error;
}

// Every line passes here: a URL with its query or a token can sit in a message as well as a frame.
function clean(line: string): string {
  return line.replace(TOKEN_VALUE, "$1…").replace(QUERY, "").replace(TOKEN_LIKE, "…");
}

// The space this page opened, read once when it loads, as the page's storage binds it: another
// window may since have made a plain space the active one.
const pageSpaceId = activeSpaceId();

/**
 * Whether message text may be kept: only for an open space without an envelope, since a message can
 * quote note text and an encrypted space's text must not reach plain storage.
 */
function messageMayBeKept(): boolean {
  try {
    return ![pageSpaceId, activeSpaceId()].some(isSpaceLocked);
  } catch {
    return false;
  }
}

/**
 * The report of a thrown value: its message line, then at most 12 cleaned stack lines. Without
 * `keepMessage` the message line holds only the error's name.
 */
export function crashReport(error: unknown, keepMessage = messageMayBeKept()): string {
  const errorObject = isErrorObject(error);
  const head = errorObject
    ? keepMessage
      ? `${error.name}: ${error.message}`
      : error.name
    : keepMessage
      ? String(error)
      : typeof error;
  const message = clean(head.replace(/\s+/g, " ")).slice(0, MESSAGE_LIMIT);
  const lines = [message];
  if (errorObject && typeof error.stack === "string") {
    // The stack repeats the message first, over several lines when it holds line feeds.
    const repeated = `${error.name}: ${error.message}`;
    const stack = error.stack.startsWith(repeated)
      ? "-" + error.stack.slice(repeated.length)
      : error.stack;
    for (const frame of stack.split("\n").slice(1, 1 + FRAME_LIMIT)) {
      lines.push(clean(frame.trim()));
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

/** The stored crash log, or null; null as well when storage cannot be read. */
export function lastCrash(): string | null {
  try {
    return readStored(CRASH_KEY);
  } catch {
    return null;
  }
}

/** Removes the crash log; never throws. */
export function forgetCrash(): void {
  try {
    removeStored(CRASH_KEY);
  } catch {
    // Shown once more at the next start.
  }
}

// How engines word a module or its style sheet that did not load.
const LOAD_FAILED =
  /^(Unable to preload CSS|Importing a module script failed|Failed to fetch dynamically imported module|error loading dynamically imported module)/;

function isLoadFailure(reason: unknown): boolean {
  return isErrorObject(reason) && LOAD_FAILED.test(reason.message);
}

/**
 * Records uncaught errors and unhandled rejections of the page. A reload or a close cancels the
 * loads in flight, and WebKit rejects the imports it cancels before the page goes: a load that
 * fails once the page has begun to leave is the leaving, not a fault.
 */
export function installCrashLog(): () => void {
  // The page never cancels a beforeunload, so one is always followed by the page going.
  let leaving = false;
  const onLeave = () => {
    leaving = true;
  };
  const onShow = () => {
    leaving = false;
  };
  const onError = (event: ErrorEvent) => rememberCrash(event.error ?? event.message);
  const onRejection = (event: PromiseRejectionEvent) => {
    if (leaving && isLoadFailure(event.reason)) return;
    rememberCrash(event.reason);
  };
  window.addEventListener("beforeunload", onLeave);
  window.addEventListener("pageshow", onShow);
  window.addEventListener("error", onError);
  window.addEventListener("unhandledrejection", onRejection);
  return () => {
    window.removeEventListener("beforeunload", onLeave);
    window.removeEventListener("pageshow", onShow);
    window.removeEventListener("error", onError);
    window.removeEventListener("unhandledrejection", onRejection);
  };
}
