/** The attribute a row's preview is drawn from. */
export const PREVIEW_ATTR = "data-preview";

/**
 * A row's preview, drawn by the style from an attribute rather than held as text in the page:
 * WebKit steps through every character of unselectable text between a caret it places and the
 * nearest selectable place, one break iterator each, so the previews in view cost every note
 * opened milliseconds. Drawn content has no places a caret can stand.
 */
export function RowPreview({ text }: { text: string }) {
  return <div className="note-row-preview" {...{ [PREVIEW_ATTR]: text }} />;
}
