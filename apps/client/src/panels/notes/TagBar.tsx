import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { pageSpace } from "../../hooks/pageSpace";
import { useQuery } from "../../hooks/useQuery";
import { tr } from "../../i18n";
import { composing } from "../../ui/ModalActions";
import { SteadyInput } from "../../ui/SteadyInput";
import { moveHighlight, tagAddition, tagSuggestions } from "./tagInput";
import { listedNotes } from "../../storage/listedNotes";
import { countsTags, knownTags } from "./knownTags";

const BLUR_ADD_MS = 120;

const NO_TAGS: readonly string[] = [];

function TagChip({ path, onRemove }: { path: string; onRemove(): void }) {
  const parts = path.split("/");
  const last = parts[parts.length - 1]!;
  const before = parts.length > 1 ? parts[parts.length - 2]! : null;
  return (
    <span className="tag-chip" title={path}>
      {before !== null && <span className="tag-chip-parent">{before}/</span>}
      <span className="tag-chip-name">{last}</span>
      <button
        type="button"
        className="tag-chip-remove"
        title={tr("remove-tag")}
        aria-label={tr("remove-tag-value", { tag: path })}
        onClick={onRemove}
      >
        ×
      </button>
    </span>
  );
}

/** The open note's tags as chips, and a field that adds tags with suggestions. */
export function TagBar({ noteId }: { noteId: string }) {
  const ws = pageSpace().workspace;
  const tags = useQuery(() => ws.getNote(noteId)?.tags ?? [], [noteId]);
  const [text, setText] = useState("");
  // The typed text with the note it was typed for. A press on a row of the notes list keeps the
  // focus here, so another note can open before the field is ever left.
  const typed = useRef({ noteId, text: "" });
  // The tags are first counted when there is text to match: an empty field suggests nothing. Once
  // counted, they follow each change of the space by the notes it touched, so the next first key
  // finds them current rather than counting all over again.
  const typing = text.trim() !== "";
  const known = useQuery(
    () => (typing || countsTags(ws) ? knownTags(ws, listedNotes(ws)) : NO_TAGS),
    [typing],
  );
  const [highlight, setHighlight] = useState(-1);
  const [anchor, setAnchor] = useState<{ left: number; bottom: number } | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const strip = useRef<HTMLDivElement>(null);
  // A blur's pending add, bound to the note that was open when the field was left.
  const pending = useRef<{
    timer: ReturnType<typeof setTimeout>;
    noteId: string;
    text: string;
  } | null>(null);
  const suggestions = tagSuggestions(known, text, tags);

  const markInvalid = (message: string) => {
    const el = field.current;
    if (!el) return;
    el.setCustomValidity(message);
    if (message) el.reportValidity();
  };
  /** Adds typed text to a note; true when the text is done with. */
  const addTo = (targetId: string, typed: string): boolean => {
    const note = ws.getNote(targetId);
    if (!note) return true;
    const step = tagAddition(typed, note.tags);
    if (step.kind === "too-deep") return false;
    if (step.kind === "add") ws.updateNote(targetId, { tags: [...note.tags, step.tag] });
    return true;
  };
  const edit = (value: string) => {
    typed.current = { noteId, text: value };
    setText(value);
  };
  const add = (value: string) => {
    setHighlight(-1);
    if (addTo(noteId, value)) {
      markInvalid("");
      edit("");
    } else {
      markInvalid(tr("tag-depth-limit"));
    }
  };
  const flushPending = () => {
    const job = pending.current;
    if (!job) return;
    clearTimeout(job.timer);
    pending.current = null;
    return job;
  };

  // Switching notes or leaving: a pending add lands at once, on the note it was typed for.
  useEffect(
    () => () => {
      const job = flushPending();
      if (job) addTo(job.noteId, job.text);
      const left = typed.current;
      typed.current = { noteId: "", text: "" };
      if (!job && left.noteId === noteId && left.text.trim()) addTo(left.noteId, left.text);
    },
    [noteId],
  );
  useEffect(() => {
    typed.current = { noteId, text: "" };
    setText("");
    setHighlight(-1);
    field.current?.setCustomValidity("");
  }, [noteId]);

  useLayoutEffect(() => {
    const el = field.current;
    if (!el || suggestions.length === 0) {
      setAnchor(null);
      return;
    }
    const rect = el.getBoundingClientRect();
    setAnchor({ left: rect.left, bottom: window.innerHeight - rect.top + 6 });
  }, [text, suggestions.length]);

  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    const onWheel = (event: WheelEvent) => {
      if (Math.abs(event.deltaY) <= Math.abs(event.deltaX)) return;
      if (el.scrollWidth <= el.clientWidth) return;
      event.preventDefault();
      el.scrollLeft += event.deltaY;
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  const remove = (path: string) => {
    const note = ws.getNote(noteId);
    if (note) ws.updateNote(noteId, { tags: note.tags.filter((t) => t !== path) });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (composing(event)) return;
    const has = suggestions.length > 0;
    switch (event.key) {
      case "ArrowDown":
      case "ArrowUp":
        if (!has) return;
        event.preventDefault();
        setHighlight((i) =>
          moveHighlight(i, suggestions.length, event.key === "ArrowDown" ? "down" : "up"),
        );
        return;
      case "Tab":
        if (!has || !text.trim()) return;
        event.preventDefault();
        edit(suggestions[highlight] ?? suggestions[0]!);
        setHighlight(-1);
        return;
      case "Escape":
        if (!has) return;
        event.preventDefault();
        edit("");
        setHighlight(-1);
        return;
      case "Enter":
        event.preventDefault();
        add(highlight >= 0 && suggestions[highlight] !== undefined ? suggestions[highlight] : text);
        return;
      case "Backspace":
        if (text === "" && tags.length > 0) {
          event.preventDefault();
          remove(tags[tags.length - 1]!);
        }
        return;
    }
  };

  return (
    <div className="tag-bar" ref={strip}>
      {tags.map((path) => (
        <TagChip key={path} path={path} onRemove={() => remove(path)} />
      ))}
      <SteadyInput
        ref={field}
        type="text"
        className="tag-bar-field"
        value={text}
        placeholder={tags.length === 0 ? tr("tags") : undefined}
        aria-label={tr("tags")}
        autoComplete="off"
        spellCheck={false}
        onChange={(e) => {
          edit(e.target.value);
          setHighlight(-1);
          e.target.setCustomValidity("");
        }}
        onFocus={() => flushPending()}
        onKeyDown={onKeyDown}
        onBlur={() => {
          // A blur that comes after another note opened finds the text already added or dropped.
          const { noteId: forNote, text: left } = typed.current;
          flushPending();
          if (!left.trim() || forNote !== noteId) return;
          pending.current = {
            noteId: forNote,
            text: left,
            timer: setTimeout(() => {
              pending.current = null;
              if (!addTo(forNote, left)) return;
              if (typed.current.noteId === forNote && typed.current.text === left)
                typed.current = { noteId: forNote, text: "" };
              setText((now) => (now === left ? "" : now));
            }, BLUR_ADD_MS),
          };
        }}
      />
      {anchor &&
        suggestions.length > 0 &&
        createPortal(
          <div
            className="tag-suggestions"
            role="listbox"
            style={{ left: anchor.left, bottom: anchor.bottom }}
          >
            {suggestions.map((tag, i) => (
              <div
                key={tag}
                role="option"
                aria-selected={i === highlight}
                className={`tag-suggestion${i === highlight ? " active" : ""}`}
                onPointerEnter={() => setHighlight(i)}
                onPointerDown={(e) => {
                  e.preventDefault();
                  add(tag);
                }}
              >
                {tag}
              </div>
            ))}
          </div>,
          document.body,
        )}
    </div>
  );
}
