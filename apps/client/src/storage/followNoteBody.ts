import type { OpenedNoteBody } from "./localStore";

/**
 * Opens a note's body and hands it to `use`; when a merge replaces the body's document, that use
 * ends and the body is opened again for the next one. Returns the function that stops following.
 */
export function followNoteBody(
  open: (noteId: string) => OpenedNoteBody,
  noteId: string,
  use: (body: OpenedNoteBody) => (() => void) | void,
): () => void {
  let stopped = false;
  let end: (() => void) | void;
  const bind = (): void => {
    const body = open(noteId);
    end = use(body);
    void body.replaced.then(() => {
      if (stopped) return;
      end?.();
      end = undefined;
      // An opening refused now (a space locked meanwhile) leaves the view as it was; its own
      // store has already said why.
      try {
        bind();
      } catch {
        stopped = true;
      }
    });
  };
  bind();
  return () => {
    stopped = true;
    end?.();
  };
}
