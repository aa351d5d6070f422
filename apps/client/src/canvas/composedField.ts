import { useRef, useState, type ChangeEvent, type CompositionEvent } from "react";
import { smallestEdit } from "@mivo/core";
import { editDelta, mapThroughDelta, rebaseEdit } from "./textDelta";

/** What a one-line field bound to a stored name takes. */
export interface ComposedFieldProps {
  value: string;
  onChange: (event: ChangeEvent<HTMLInputElement>) => void;
  onCompositionStart: (event: CompositionEvent<HTMLInputElement>) => void;
  onCompositionEnd: (event: CompositionEvent<HTMLInputElement>) => void;
}

/**
 * A field that writes the stored text (`stored` as last drawn, `read` as it is now) at every
 * change and shows it, except during an input method's
 * composition: a value written into the field then ends the composition, and the browser inserts
 * the word again beside its first half. Meanwhile the field keeps its own text, each edit goes
 * into the stored text across what changed there from elsewhere, and the field takes the stored
 * text when the composition ends.
 */
export function useComposedField(
  stored: string,
  read: () => string,
  write: (value: string) => void,
): ComposedFieldProps {
  const [draft, setDraft] = useState<string | null>(null);
  const composing = useRef(false);
  // What the field showed before the current edit.
  const shown = useRef(stored);
  if (draft === null) shown.current = stored;

  return {
    value: draft ?? stored,
    onChange: (event) => {
      const value = event.target.value;
      const before = shown.current;
      shown.current = value;
      if (composing.current) setDraft(value);
      // Read now, not at the last render: a change from elsewhere may not have been drawn yet.
      write(rebaseEdit(before, value, read()));
    },
    onCompositionStart: (event) => {
      composing.current = true;
      shown.current = event.currentTarget.value;
      setDraft(event.currentTarget.value);
    },
    onCompositionEnd: (event) => {
      composing.current = false;
      const el = event.currentTarget;
      const latest = read();
      shown.current = latest;
      const edit = smallestEdit(el.value, latest);
      if (edit) {
        // What arrived meanwhile comes in with the caret carried across it.
        const delta = editDelta(edit);
        const { selectionStart, selectionEnd } = el;
        el.value = latest;
        if (selectionStart !== null && selectionEnd !== null) {
          el.setSelectionRange(
            mapThroughDelta(selectionStart, delta),
            mapThroughDelta(selectionEnd, delta),
          );
        }
      }
      setDraft(null);
    },
  };
}
