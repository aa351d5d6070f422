// Press, slide, release: a menu that opens on press can be picked in one gesture. Only menus that
// opened during this press take part, so sliding over a menu that was already open picks nothing.

const MENU = '[role="menu"]';
const ITEM = '[role="menuitem"], [role="menuitemradio"], [role="menuitemcheckbox"]';
const SLIDE_PX = 10;
const SWALLOW_CLICK_MS = 500;

function openMenus(): Set<Element> {
  return new Set(document.querySelectorAll(MENU));
}

/** Installs press-slide-release picking for every menu of the page; returns the removal. */
export function installMenuSlide(): () => void {
  let before: Set<Element> | null = null;
  let start = { x: 0, y: 0 };
  let hot: Element | null = null;
  let swallowUntil = 0;

  const itemAt = (x: number, y: number): HTMLElement | null => {
    if (!before) return null;
    const hit = document.elementFromPoint(x, y);
    const item = hit?.closest(ITEM);
    const menu = item?.closest(MENU);
    if (!(item instanceof HTMLElement) || !menu || before.has(menu)) return null;
    if (item.matches(':disabled, [aria-disabled="true"]')) return null;
    return item;
  };
  const light = (item: Element | null) => {
    if (hot === item) return;
    hot?.classList.remove("hot");
    hot = item;
    hot?.classList.add("hot");
  };
  const reset = () => {
    light(null);
    before = null;
    watcher?.disconnect();
  };
  // A menu can only have opened if the page changed since the press; a finger dragging a surface
  // then costs no query per move.
  let changed = true;
  let opened = false;
  const watcher =
    typeof MutationObserver === "undefined" ? null : new MutationObserver(() => (changed = true));
  const newMenuOpen = () => {
    if (!before) return false;
    if (!changed) return opened;
    changed = watcher === null;
    opened = false;
    for (const menu of document.querySelectorAll(MENU)) if (!before.has(menu)) opened = true;
    return opened;
  };

  const onDown = (event: PointerEvent) => {
    before = openMenus();
    changed = true;
    watcher?.disconnect();
    watcher?.observe(document.body, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ["role", "aria-disabled", "disabled"],
    });
    start = { x: event.clientX, y: event.clientY };
    light(null);
  };
  const onMove = (event: PointerEvent) => {
    if (!before || event.buttons === 0) return;
    // Hit-testing every move of a finger that drags a surface would cost a layout each time.
    if (!newMenuOpen()) return;
    light(itemAt(event.clientX, event.clientY));
  };
  const onUp = (event: PointerEvent) => {
    const item = itemAt(event.clientX, event.clientY);
    const moved = Math.hypot(event.clientX - start.x, event.clientY - start.y) > SLIDE_PX;
    reset();
    if (item && moved) {
      item.click();
      // The browser's own click after the release lands on whatever lay under the menu.
      swallowUntil = Date.now() + SWALLOW_CLICK_MS;
    }
  };
  const onClick = (event: MouseEvent) => {
    if (Date.now() > swallowUntil) return;
    swallowUntil = 0;
    event.stopImmediatePropagation();
    event.preventDefault();
  };
  const onTouchMove = (event: TouchEvent) => {
    if (newMenuOpen()) event.preventDefault();
  };

  window.addEventListener("pointerdown", onDown, true);
  window.addEventListener("pointermove", onMove, true);
  window.addEventListener("pointerup", onUp, true);
  window.addEventListener("pointercancel", reset, true);
  window.addEventListener("click", onClick, true);
  window.addEventListener("touchmove", onTouchMove, { capture: true, passive: false });
  return () => {
    reset();
    window.removeEventListener("pointerdown", onDown, true);
    window.removeEventListener("pointermove", onMove, true);
    window.removeEventListener("pointerup", onUp, true);
    window.removeEventListener("pointercancel", reset, true);
    window.removeEventListener("click", onClick, true);
    window.removeEventListener("touchmove", onTouchMove, true);
  };
}
