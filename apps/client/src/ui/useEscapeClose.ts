import { useDialogLayer } from "./dialogStack";

/** Escape closes this dialog when it is the top one and no one handled the key yet. */
export function useEscapeClose(onClose: () => void): void {
  useDialogLayer(onClose);
}
