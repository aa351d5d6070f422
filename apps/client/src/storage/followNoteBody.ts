import type { HeldNoteBody, OpenedNoteBody } from "./localStore";

/**
 * Opens a note's body and hands it to `use`; when a merge replaces the body's document, that use
 * ends and the body is opened again for the next one. Returns the function that stops following,
 * which lets go of the body.
 */
export function followNoteBody(
  open: (noteId: string) => HeldNoteBody,
  noteId: string,
  use: (body: OpenedNoteBody) => (() => void) | void,
): () => void {
  let stopped = false;
  let held: HeldNoteBody | null = null;
  let end: (() => void) | void;
  const bind = (): void => {
    const body = open(noteId);
    held = body;
    end = use(body);
    void body.replaced.then(() => {
      if (stopped || held !== body) return;
      end?.();
      end = undefined;
      // The replacement is held before the old hold goes, so that the body never rests between.
      // An opening refused now (a space locked meanwhile) leaves the view as it was; its own
      // store has already said why.
      try {
        bind();
      } catch {
        stopped = true;
        if (held !== body) void held?.release();
        held = null;
      } finally {
        void body.release();
      }
    });
  };
  bind();
  return () => {
    if (stopped) return;
    stopped = true;
    end?.();
    void held?.release();
    held = null;
  };
}
