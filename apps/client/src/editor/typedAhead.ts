import { keysBeforePage } from "../host/bridge";

// A floating note window says "Loading…" while its opener hands over the key and its space opens,
// and a person who asked for the window types on at once: with no editor yet, those keys went
// nowhere. They are kept here, in order, and the editor puts them where its caret stands when it
// first opens, as the start's search field keeps what is typed before the live list comes. Keys
// typed into a field drop them: a lock screen came first, and they may be the first letters of
// its password or PIN.

let typed: string | null = null;
let stopCatching: (() => void) | null = null;

function editable(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLElement &&
    (target.isContentEditable || target.closest("input, textarea, select") !== null)
  );
}

type Press = Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "metaKey" | "isComposing">;

function keep(press: Press): void {
  if (typed === null || press.isComposing) return;
  // Shortcuts are not text.
  if (press.ctrlKey || press.metaKey || press.altKey) return;
  if (press.key === "Enter") typed += "\n";
  else if (press.key === "Backspace") typed = [...typed].slice(0, -1).join("");
  else if ([...press.key].length === 1) typed += press.key;
}

function onKey(event: KeyboardEvent): void {
  if (event.defaultPrevented) return;
  if (editable(event.target)) {
    dropTypedAhead();
    return;
  }
  keep(event);
}

/**
 * Starts keeping what is typed while no editor stands, beginning with what the shell kept from
 * before this page could listen; again while keeping does nothing.
 */
export function catchTypedAhead(win: Window = window): void {
  if (stopCatching) return;
  typed = "";
  for (const press of keysBeforePage()) keep(press);
  win.addEventListener("keydown", onKey);
  stopCatching = () => win.removeEventListener("keydown", onKey);
}

function stop(): string {
  const text = typed ?? "";
  stopCatching?.();
  stopCatching = null;
  typed = null;
  return text;
}

/** What was typed since `catchTypedAhead`, for the editor that now stands; keeping stops. */
export function takeTypedAhead(): string {
  return stop();
}

/** Forgets what was typed and stops keeping it: something other than the note came. */
export function dropTypedAhead(): void {
  stop();
}
