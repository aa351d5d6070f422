import { useLayoutEffect, useRef, type RefObject } from "react";
import { commitHandOver } from "../../ui/commitHandOver";

interface LeftSearch {
  space: object;
  text: string;
  start: number | null;
  end: number | null;
}

// A change of layout (a phone turned, a window narrowed) draws the tasks panel again in one commit:
// the search under way goes over to the new panel, caret and all. Kept only until that commit is
// done, so a panel opened later starts without a search as it always has.
const left = commitHandOver<LeftSearch>();

/**
 * Hands the search of a panel that goes to the panel of the same space drawn in the same commit,
 * which gets it through `take`; the field's caret follows once the text is in it.
 */
export function useSearchKept(
  space: object,
  search: { on: boolean; text: string },
  field: RefObject<HTMLInputElement | null>,
  take: (text: string) => void,
): void {
  const latest = useRef(search);
  latest.current = search;
  const caret = useRef<{ start: number; end: number } | null>(null);

  // Layout effects: the going panel's clean-up runs before the coming one's set-up.
  useLayoutEffect(() => {
    const taken = left.take((search) => search.space === space);
    if (taken) {
      if (taken.start !== null && taken.end !== null)
        caret.current = { start: taken.start, end: taken.end };
      take(taken.text);
    }
    return () => {
      if (!latest.current.on) return;
      const input = field.current;
      left.give({
        space,
        text: latest.current.text,
        start: input?.selectionStart ?? null,
        end: input?.selectionEnd ?? null,
      });
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // Writing the text into the field put its caret at the end.
  useLayoutEffect(() => {
    const kept = caret.current;
    const input = field.current;
    if (!kept || !search.on || !input) return;
    caret.current = null;
    if (document.activeElement === input) input.setSelectionRange(kept.start, kept.end);
  });
}
