/** Whether typing a hyphen after `before` (the line up to the caret) makes an em dash. */
export function makesEmDash(before: string): boolean {
  if (!before.endsWith("-")) return false;
  const rest = before.slice(0, -1);
  if (rest.trim() === "") return false;
  const prev = rest[rest.length - 1];
  // "|---|" and ":--:" are a table's delimiter cells, "| --- |" too.
  if (prev === "|" || prev === ":" || rest.trimEnd().endsWith("|")) return false;
  return prev !== "-" && prev !== "!" && prev !== "—";
}

const NO_DASH =
  '[type="password"], [type="email"], [type="url"], [data-no-dash], .settings-scroll *';

function dashField(target: EventTarget | null): HTMLInputElement | HTMLTextAreaElement | null {
  if (target instanceof HTMLTextAreaElement) return target;
  if (target instanceof HTMLInputElement && (target.type === "text" || target.type === "search")) {
    return target;
  }
  return null;
}

// React keeps its own copy of a controlled field's value: writing through the prototype's setter
// makes the next input event carry the new value instead of being undone.
function setNativeValue(field: HTMLInputElement | HTMLTextAreaElement, value: string): void {
  const proto = Object.getPrototypeOf(field) as object;
  const setter = Object.getOwnPropertyDescriptor(proto, "value")?.set;
  if (setter) setter.call(field, value);
  else field.value = value;
}

/** Em dashes in the page's plain text fields; returns the removal. */
export function installEmDashInFields(): () => void {
  const onInput = (event: Event) => {
    const e = event as InputEvent;
    if (e.inputType !== "insertText" || e.data !== "-") return;
    const field = dashField(e.target);
    if (!field || field.matches(NO_DASH)) return;
    const caret = field.selectionStart;
    if (caret === null || caret !== field.selectionEnd || caret < 2) return;
    const value = field.value;
    const lineStart = value.lastIndexOf("\n", caret - 1) + 1;
    if (!makesEmDash(value.slice(lineStart, caret - 1))) return;
    setNativeValue(field, value.slice(0, caret - 2) + "—" + value.slice(caret));
    field.setSelectionRange(caret - 1, caret - 1);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  };
  document.addEventListener("input", onInput, true);
  return () => document.removeEventListener("input", onInput, true);
}
