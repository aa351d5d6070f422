import { invoke } from "./bridge";

// The current window's own operations in the desktop host; in a browser tab they reject.

/** Sets the native title of this window. */
export async function setWindowTitle(title: string): Promise<void> {
  await invoke("plugin:window|set_title", { value: title });
}

/** Keeps this window above the others, or lets it go. */
export async function setWindowAlwaysOnTop(on: boolean): Promise<void> {
  await invoke("plugin:window|set_always_on_top", { value: on });
}
