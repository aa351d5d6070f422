import { useCallback, useEffect, useRef } from "react";
import { useReadingMode } from "../hooks/deviceSettings";

const SURFACE = ".panel-editor .reading-view, .panel-editor .cm-scroller";
// Frames to wait for the other surface to lay its content out.
const MAX_FRAMES = 20;

function surface(): HTMLElement | null {
  return document.querySelector<HTMLElement>(SURFACE);
}

function range(element: HTMLElement): number {
  return Math.max(0, element.scrollHeight - element.clientHeight);
}

/** The reading-mode flag and a toggle that opens the other mode at the same place in the note. */
export function useReadingModeAtSamePlace(noteId: string | null): [boolean, () => void] {
  const [reading, toggleReading] = useReadingMode();
  const pending = useRef<{ noteId: string | null; ratio: number } | null>(null);

  const toggle = useCallback(() => {
    const element = surface();
    const span = element ? range(element) : 0;
    const ratio = element && span > 0 ? element.scrollTop / span : 0;
    pending.current = { noteId, ratio };
    toggleReading();
  }, [noteId, toggleReading]);

  useEffect(() => {
    const record = pending.current;
    if (!record || record.noteId !== noteId) return;
    let frame = 0;
    let tries = 0;
    const place = () => {
      const element = surface();
      if ((!element || (record.ratio > 0 && range(element) === 0)) && tries < MAX_FRAMES) {
        tries++;
        frame = requestAnimationFrame(place);
        return;
      }
      if (element) element.scrollTop = record.ratio * range(element);
      pending.current = null;
    };
    frame = requestAnimationFrame(place);
    return () => cancelAnimationFrame(frame);
  }, [reading, noteId]);

  return [reading, toggle];
}
