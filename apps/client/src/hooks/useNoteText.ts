import { useEffect, useState } from "react";
import { followNoteBody } from "../storage/followNoteBody";
import { pageSpace } from "./pageSpace";

/** A note body's text for views outside the editor, taken `delay` ms after its last change. */
export function useNoteText(noteId: string | null, delay = 300): string {
  const [text, setText] = useState("");
  useEffect(() => {
    setText("");
    if (!noteId) return;
    return followNoteBody(pageSpace().openNoteBody, noteId, ({ md, loaded }) => {
      let alive = true;
      let timer: ReturnType<typeof setTimeout> | undefined;
      // A failed load was already reported by the store; this view just stays as it is.
      loaded.then(
        () => alive && setText(md.toString()),
        () => {},
      );
      const onChange = () => {
        clearTimeout(timer);
        timer = setTimeout(() => setText(md.toString()), delay);
      };
      md.observe(onChange);
      return () => {
        alive = false;
        clearTimeout(timer);
        md.unobserve(onChange);
      };
    });
  }, [noteId, delay]);
  return text;
}
