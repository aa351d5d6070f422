// Notes that float in windows of their own, on the desktop host only. Every window shares the
// main window's page storage, so only the unlocked key has to be handed over (windowSession.ts).
import { activeSpaceId } from "../storage/spaces";
import { spaceKey } from "../storage/keyStore";
import { invoke, listen } from "./bridge";
import { detectDesktopShell } from "./environment";
import { createWindowSessionTicket, offerWindowSession } from "./windowSession";

/** The host's event for a window it could not create. */
export const WINDOW_ERROR_EVENT = "mivo://window-error";

const NOTE_QUERY = "note";
const SESSION_QUERY = "noteSession";

/** Whether notes can open in windows of their own here. */
export function isDesktopWindowingAvailable(): boolean {
  return detectDesktopShell() !== "none";
}

/** The window label of a note: "note-" and the id without characters a label may not hold. */
export function noteWindowLabel(noteId: string): string {
  return `note-${noteId.replace(/[^A-Za-z0-9_/:-]/g, "")}`;
}

/** The address of a note's window: this page's path with only the note and its ticket. */
export function noteWindowUrl(noteId: string, ticket: string, path = location.pathname): string {
  const query = new URLSearchParams({ [NOTE_QUERY]: noteId, [SESSION_QUERY]: ticket });
  return `${path}?${query.toString()}`;
}

/** Opens the note's window, or focuses it when it is open already. */
export async function openNoteWindow(noteId: string, title: string): Promise<void> {
  const label = noteWindowLabel(noteId);
  const labels = await invoke<unknown>("plugin:window|get_all_windows");
  if (Array.isArray(labels) && labels.includes(label)) {
    await invoke("plugin:window|set_focus", { label });
    return;
  }
  const ticket = createWindowSessionTicket();
  const spaceId = activeSpaceId();
  const withdraw = offerWindowSession(ticket, spaceId, spaceKey(spaceId));
  let unlisten: (() => void) | null = null;
  let settled = false;
  const stopListening = () => {
    settled = true;
    unlisten?.();
    unlisten = null;
  };
  // The host reports a failed creation as the rejected call and as an event; either withdraws.
  void listen(WINDOW_ERROR_EVENT, () => {
    withdraw();
    stopListening();
  }).then((remove) => {
    if (settled) remove();
    else unlisten = remove;
  });
  try {
    await invoke("plugin:webview|create_webview_window", {
      options: {
        label,
        url: noteWindowUrl(noteId, ticket),
        title: title.trim() === "" ? "Mivo" : title,
        width: 480,
        height: 640,
        minWidth: 320,
        minHeight: 280,
        titleBarStyle: "overlay",
        hiddenTitle: true,
      },
    });
  } catch (error) {
    withdraw();
    throw error;
  } finally {
    stopListening();
  }
}

function query(): URLSearchParams {
  return new URLSearchParams(location.search);
}

/** The note this window floats, or null in an ordinary window. */
export function standaloneNoteId(): string | null {
  return query().get(NOTE_QUERY);
}

/** The hand-off ticket of this window's address, or null. */
export function standaloneSessionTicket(): string | null {
  return query().get(SESSION_QUERY);
}

/** Drops the ticket from this window's address, so a reload never asks with it again. */
export function clearStandaloneSessionTicket(): void {
  const params = query();
  if (!params.has(SESSION_QUERY)) return;
  params.delete(SESSION_QUERY);
  const search = params.toString();
  history.replaceState(
    history.state,
    "",
    `${location.pathname}${search ? `?${search}` : ""}${location.hash}`,
  );
}
