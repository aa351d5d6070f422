// Keys heard on the window belong to the canvas only when the person is on it: not while typing,
// not from elsewhere on the page, and not while a dialog or menu lies over it.

const TYPING = 'input, textarea, select, [contenteditable=""], [contenteditable="true"]';
const OVERLAYS = '[role="dialog"], [aria-modal="true"], [role="menu"]';

/** Whether a key event is the canvas workspace's to handle. */
export function takesWorkspaceKey(event: KeyboardEvent, workspace: Element | null): boolean {
  if (!workspace || event.defaultPrevented || event.isComposing) return false;
  const target = event.target;
  if (!(target instanceof Element)) return false;
  if (target.closest(TYPING) || (target as HTMLElement).isContentEditable) return false;
  const onPage = target === document.body || target === document.documentElement;
  if (!onPage && !workspace.contains(target)) return false;
  for (const overlay of document.querySelectorAll(OVERLAYS)) {
    if (!workspace.contains(overlay)) return false;
  }
  return true;
}
