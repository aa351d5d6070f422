// The rendered, non-editable form of a note. Its HTML comes only from our own renderer, which
// escapes everything, so it goes in without further sanitising.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { ExternalImagesMode } from "@mivo/core";
import { tr } from "../i18n";
import { writeClipboardText } from "../host";
import { readExternalImagesMode, subscribeExternalImagesMode } from "../hooks/externalImagesMode";
import { highlightCodeBlocks } from "../ui/highlightCodeBlocks";
import { commitHandOver } from "../ui/commitHandOver";
import { renderReadingHtml } from "../ui/renderReadingHtml";
import { setActiveReadingView } from "./activeSurface";
import { editorPlaces, type EditorPlace } from "./editorPlace";
import { pageSpace } from "../hooks/pageSpace";
import { useNoteText } from "../hooks/useNoteText";
import { editorServices, type EditorServices } from "./editorServices";
import "./editor.css";

/** The reading view follows the body this long after its last change. */
export const READING_DELAY_MS = 300;

/** The block at the top of a reading view that went, and how much of it was scrolled past. */
interface Place {
  noteId: string;
  block: number;
  /** The share of the block's height above the view's top. */
  past: number;
}

// A change of layout (a phone turned, a window narrowed) swaps the reading view for another in one
// commit: that one takes the place over, or the note starts again at its top. Kept only until the
// commit is done, so a note opened later starts as it always does.
const handedOver = commitHandOver<Place>();

function placeOf(outer: HTMLElement, article: HTMLElement, noteId: string): Place | null {
  // At the very top there is nothing to keep: the next view starts there.
  if (outer.scrollTop === 0) return null;
  const top = outer.getBoundingClientRect().top;
  const blocks = article.children;
  // The first block that reaches below the top; blocks stand one under another.
  let low = 0;
  let high = blocks.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (blocks[mid]!.getBoundingClientRect().bottom <= top) low = mid + 1;
    else high = mid;
  }
  const block = blocks[low];
  if (!block) return null;
  const box = block.getBoundingClientRect();
  return { noteId, block: low, past: box.height > 0 ? Math.max(0, top - box.top) / box.height : 0 };
}

function scrollTo(outer: HTMLElement, article: HTMLElement, place: Place): void {
  const block = article.children[Math.min(place.block, article.children.length - 1)];
  if (!block) return;
  const box = block.getBoundingClientRect();
  const frame = outer.getBoundingClientRect();
  // A scene that comes in scaled draws every distance smaller than the layout's.
  const scale = outer.offsetHeight > 0 ? frame.height / outer.offsetHeight : 1;
  outer.scrollTop += (box.top + place.past * box.height - frame.top) / (scale || 1);
}

/** The reading view's properties. */
export interface ReadingViewProps {
  noteId: string;
  onOpenWikiLink: (target: string) => void;
}

function deckFlag(noteId: string): boolean {
  const { workspace } = pageSpace();
  const note = workspace.getNote(noteId);
  return note ? workspace.isDeckNote(note) : false;
}

// The deck flag is re-read after every change of the space document.
function useDeckFlag(noteId: string): boolean {
  const [deck, setDeck] = useState(() => deckFlag(noteId));
  useEffect(() => {
    const doc = pageSpace().workspace.doc;
    const onChange = () => setDeck(deckFlag(noteId));
    onChange();
    doc.on("afterTransaction", onChange);
    return () => doc.off("afterTransaction", onChange);
  }, [noteId]);
  return deck;
}

function useImagesMode(): ExternalImagesMode {
  const [mode, setMode] = useState(readExternalImagesMode);
  useEffect(() => subscribeExternalImagesMode(setMode), []);
  return mode;
}

/** Appends a Copy button to every `pre` that has none yet. */
export function addCopyButtons(article: HTMLElement): void {
  for (const pre of article.querySelectorAll("pre")) {
    if (pre.querySelector(":scope > .code-copy")) continue;
    const button = document.createElement("button");
    button.type = "button";
    button.className = "code-copy";
    button.textContent = tr("copy");
    let timer: ReturnType<typeof setTimeout> | undefined;
    button.addEventListener("click", (event) => {
      event.stopPropagation();
      const code = pre.querySelector("code")?.textContent ?? "";
      writeClipboardText(code).then(
        () => {
          button.textContent = tr("copied");
          clearTimeout(timer);
          timer = setTimeout(() => (button.textContent = tr("copy")), 1500);
        },
        () => {},
      );
    });
    pre.append(button);
  }
}

/** The reading view of a note. */
export function ReadingView({ noteId, onOpenWikiLink }: ReadingViewProps) {
  const outer = useRef<HTMLDivElement>(null);
  const article = useRef<HTMLElement>(null);
  const text = useNoteText(noteId, READING_DELAY_MS);
  const deck = useDeckFlag(noteId);
  const images = useImagesMode();
  // The text the shown HTML was drawn from: a tick must land on the line it was drawn for.
  const drawnFrom = useRef<string>("");
  const openLink = useRef(onOpenWikiLink);
  openLink.current = onOpenWikiLink;
  const { toggleMarkdownTask } = editorServices.use();
  // The place handed over at mount, until the note's text is drawn to scroll to it.
  const taken = useRef<Place | null>(null);
  // The place last scrolled to: by the time the view goes, the new layout has already moved its text.
  const place = useRef<Place | null>(null);
  // The caret of the editor this view replaced, for the editor of the note that replaces it.
  const editorLeft = useRef<EditorPlace | null>(null);

  // Layout effects: the going view's clean-up and the coming one's set-up run in the same commit.
  useLayoutEffect(() => {
    taken.current = handedOver.take((place) => place.noteId === noteId);
    editorLeft.current = editorPlaces.take((place) => place.noteId === noteId);
    const element = outer.current!;
    const onScroll = () => {
      if (article.current) place.current = placeOf(element, article.current, noteId);
    };
    element.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      element.removeEventListener("scroll", onScroll);
      const going = taken.current ?? place.current;
      if (going) handedOver.give(going);
      // Reading mode keeps its own scroll place for the editor.
      if (editorLeft.current) editorPlaces.give({ ...editorLeft.current, share: null });
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const element = outer.current;
    if (!element) return;
    setActiveReadingView(element, noteId);
    return () => setActiveReadingView(null);
  }, [noteId]);

  useEffect(() => {
    const node = article.current;
    if (!node) return;
    const plain = renderReadingHtml(text, deck, images);
    node.innerHTML = plain;
    drawnFrom.current = text;
    addCopyButtons(node);
    const kept = taken.current;
    if (kept && text !== "" && outer.current) {
      taken.current = null;
      place.current = kept;
      scrollTo(outer.current, node, kept);
    }
    let current = true;
    highlightCodeBlocks(plain).then(
      (coloured) => {
        // A result for an earlier text is dropped.
        if (!current || coloured === plain) return;
        node.innerHTML = coloured;
        addCopyButtons(node);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [text, deck, images]);

  const onClick = (event: React.MouseEvent<HTMLElement>) => {
    const target = event.target as Element;
    const box = target.closest(".md-task-checkbox[data-task-line]");
    if (box) {
      // The box shows the text's state; it changes only when the text does.
      event.preventDefault();
      const raw = box.getAttribute("data-task-line") ?? "";
      if (!/^\d+$/.test(raw)) return;
      const line = Number(raw);
      void tickIfUnchanged(noteId, line, drawnFrom.current, toggleMarkdownTask);
      return;
    }
    const deferred = target.closest(".deferred-image[data-image-src]");
    const src = deferred?.getAttribute("data-image-src");
    if (deferred && src) {
      event.preventDefault();
      const img = document.createElement("img");
      img.src = src;
      img.alt = deferred.getAttribute("data-image-alt") ?? "";
      deferred.replaceWith(img);
      return;
    }
    const wiki = target.closest(".wiki-link[data-wiki-target]");
    const wikiTarget = wiki?.getAttribute("data-wiki-target");
    if (wiki && wikiTarget) {
      event.preventDefault();
      openLink.current(wikiTarget);
    }
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLElement>) => {
    if (event.key !== "Enter") return;
    const wiki = (event.target as Element).closest(".wiki-link[data-wiki-target]");
    const wikiTarget = wiki?.getAttribute("data-wiki-target");
    if (wiki && wikiTarget) {
      event.preventDefault();
      openLink.current(wikiTarget);
    }
  };

  return (
    <div ref={outer} className="reading-view">
      <article ref={article} className="reading-article" onClick={onClick} onKeyDown={onKeyDown} />
    </div>
  );
}

// Ticks above a box never move it, so quick ticks down a list all land.
const withoutTicks = (line: string | undefined) => line?.replace(/\[[xX]\]/g, "[ ]");

/**
 * Ticks the checkbox on `line` only when that line, and every line above it but for their ticks,
 * still reads as it did when the box was drawn: an edit above it (here or from another device) may
 * have moved the line in the meantime, and a line of the same words may have moved into its place.
 */
export async function tickIfUnchanged(
  noteId: string,
  line: number,
  drawnFrom: string,
  toggleMarkdownTask: EditorServices["toggleMarkdownTask"],
): Promise<boolean> {
  const body = pageSpace().openNoteBody(noteId);
  try {
    await body.loaded;
    const drawn = drawnFrom.split("\n");
    const now = body.md.toString().split("\n");
    if (drawn[line] === undefined || now[line] !== drawn[line]) return false;
    for (let i = 0; i < line; i++) {
      if (withoutTicks(now[i]) !== withoutTicks(drawn[i])) return false;
    }
    return await toggleMarkdownTask(noteId, line);
  } finally {
    void body.release();
  }
}
