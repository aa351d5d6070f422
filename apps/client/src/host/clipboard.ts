import { invoke, runsInBrowser } from "./bridge";

// The shells read through the host: a web view's clipboard read is refused silently where it has no
// permission prompt. The host's read asks nobody either, so the page itself refuses to read unless
// the person has just acted (a paste command, a key, a press).

function personJustActed(): boolean {
  const activation = (navigator as { userActivation?: { isActive: boolean } }).userActivation;
  return activation === undefined || activation.isActive;
}

/** The clipboard's text ("" when it holds none in a shell). */
export async function readClipboardText(): Promise<string> {
  if (runsInBrowser()) return navigator.clipboard.readText();
  if (!personJustActed()) throw new Error("the clipboard is read only when the person asks");
  const text = await invoke<unknown>("plugin:clipboard-manager|read_text");
  return typeof text === "string" ? text : "";
}

/** Puts text on the clipboard. */
export async function writeClipboardText(text: string): Promise<void> {
  if (runsInBrowser()) return navigator.clipboard.writeText(text);
  await invoke("plugin:clipboard-manager|write_text", { text });
}

/** Asks the host to paste like the system's paste key; false tells the caller to paste itself. */
export async function nativePaste(): Promise<boolean> {
  if (runsInBrowser()) return false;
  try {
    return (await invoke<unknown>("native_paste")) === true;
  } catch {
    return false;
  }
}
