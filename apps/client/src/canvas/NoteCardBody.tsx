import { useEffect, useRef, useState, type MouseEvent } from "react";
import type * as Y from "yjs";
import {
  LOCAL_ORIGIN,
  renderMarkdownHtml,
  replaceSharedText,
  replaceSharedTextRange,
  smallestEdit,
  type ExternalImagesMode,
} from "@mivo/core";
import { tr } from "../i18n";
import { followNoteBody } from "../storage/followNoteBody";
import { pageSpace } from "../hooks/pageSpace";
import { useNoteText } from "../hooks/useNoteText";
import { readExternalImagesMode, subscribeExternalImagesMode } from "../hooks/externalImagesMode";
import { editorServices } from "../editor/editorServices";
import { openExternalUrl } from "../editor/opener";
import { evenLineBreaks } from "../editor/lineBreaks";
import type { OpenedNoteBody } from "../storage/localStore";
import { editDelta, mapThroughDelta, type TextDeltaOp } from "./textDelta";
import "../editor/editor.css";

/** The preview follows the note's text this long after its last change. */
export const PREVIEW_DELAY_MS = 120;
/** The note's title and search text follow the card's edits this long after the last one. */
export const META_DELAY_MS = 350;

function useImagesMode(): ExternalImagesMode {
  const [mode, setMode] = useState(readExternalImagesMode);
  useEffect(() => subscribeExternalImagesMode(setMode), []);
  return mode;
}

/** The rendered note; wiki links open in the app, other links leave through the opener. */
export function NotePreview({
  noteId,
  onOpenWikiLink,
}: {
  noteId: string;
  onOpenWikiLink: (target: string) => void;
}) {
  const text = useNoteText(noteId, PREVIEW_DELAY_MS);
  const images = useImagesMode();
  const article = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // The renderer escapes everything it does not build itself, so its HTML goes in as it is.
    if (article.current) {
      article.current.innerHTML = renderMarkdownHtml(text, { externalImages: images });
    }
  }, [text, images]);

  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const target = event.target as Element;
    if (target.closest(".md-task-checkbox")) {
      // The box shows the text's state; the preview does not change the text.
      event.preventDefault();
      return;
    }
    const wiki = target.closest(".wiki-link[data-wiki-target]");
    const wikiTarget = wiki?.getAttribute("data-wiki-target");
    if (wiki && wikiTarget) {
      event.preventDefault();
      onOpenWikiLink(wikiTarget);
      return;
    }
    const link = target.closest("a[href]");
    if (link) {
      // A page inside the card would replace the whole application.
      event.preventDefault();
      openExternalUrl(link.getAttribute("href") ?? "");
    }
  };

  return (
    <div
      ref={article}
      className="canvas-note-preview reading-article"
      data-canvas-preview={noteId}
      onClick={onClick}
    />
  );
}

/** Shows a changed text in the area with the caret carried across the change. */
function showChange(el: HTMLTextAreaElement, text: string, delta: readonly TextDeltaOp[]): void {
  const { selectionStart, selectionEnd, selectionDirection } = el;
  el.value = text;
  el.setSelectionRange(
    mapThroughDelta(selectionStart, delta),
    mapThroughDelta(selectionEnd, delta),
    selectionDirection ?? undefined,
  );
}

/**
 * The note's whole text in a plain text area. Each change goes into the shared text as the
 * smallest edit; changes from elsewhere go into the area at once, with the caret carried across
 * them, so the next keystroke's comparison never undoes them.
 */
export function NoteTextArea({ noteId }: { noteId: string }) {
  const { syncNoteMeta, holdNoteMeta, catchUpNoteMeta } = editorServices.use();
  const [body, setBody] = useState<OpenedNoteBody | null>(null);
  const area = useRef<HTMLTextAreaElement>(null);
  const shown = useRef(false);

  useEffect(() => {
    // Let go when the card stops showing the note; other holders of it keep it open. A body
    // replaced by a merge is opened again; the area keeps showing the old one until the new one
    // has loaded.
    shown.current = false;
    return followNoteBody(pageSpace().openNoteBody, noteId, (opened) => {
      let alive = true;
      // A failed load was reported by the store; the card stays on its waiting text.
      opened.loaded.then(
        () => alive && setBody(opened),
        () => {},
      );
      return () => {
        alive = false;
      };
    });
  }, [noteId]);

  useEffect(() => {
    const el = area.current;
    if (!body || !el) return;
    const md = body.md;
    const source = evenLineBreaks(md);
    let gone = false;
    if (!shown.current) {
      el.value = source;
      el.focus();
      shown.current = true;
      // A page killed within the quiet period after an edit left the title and the search text
      // behind the body: they follow once it is shown.
      void catchUpNoteMeta(noteId, () => (gone ? null : md.toString())).catch(() => {});
    } else {
      // The same text in a replacement document: the caret stays where the person was typing.
      const edit = smallestEdit(el.value, source);
      if (edit) showChange(el, source, editDelta(edit));
    }
    let own = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let release: (() => void) | null = null;
    const syncMeta = () => {
      syncNoteMeta(noteId, md.toString());
      release?.();
      release = null;
    };

    // A value written into the area mid-composition ends it in the browser, which then inserts
    // the word again beside its first half. Changes from elsewhere wait for the composition's end;
    // meanwhile the person's edits are carried across them into the shared text.
    let composing = false;
    let behind: TextDeltaOp[][] = [];
    let last = el.value;
    const catchUp = () => {
      behind = [];
      const text = md.toString();
      const edit = smallestEdit(el.value, text);
      if (edit) showChange(el, text, editDelta(edit));
      last = el.value;
    };
    const takeOwnEdit = () => {
      const edit = smallestEdit(last, el.value);
      if (!edit) return;
      let from = edit.from;
      let to = edit.from + edit.deleteLength;
      for (const delta of behind) {
        from = mapThroughDelta(from, delta);
        to = Math.max(from, mapThroughDelta(to, delta));
      }
      const removed = md.toString().slice(from, to);
      const apply = () => replaceSharedTextRange(md, from, removed, edit.insert);
      if (md.doc) md.doc.transact(apply, LOCAL_ORIGIN);
      else apply();
    };

    const onRemote = (event: Y.YTextEvent) => {
      if (own) return;
      if (composing) {
        behind.push(event.delta as TextDeltaOp[]);
        return;
      }
      showChange(el, md.toString(), event.delta as TextDeltaOp[]);
      last = el.value;
    };
    const onCompositionStart = () => {
      composing = true;
    };
    const onCompositionEnd = () => {
      composing = false;
      if (behind.length > 0) catchUp();
    };
    const onInput = () => {
      own = true;
      try {
        if (behind.length > 0) takeOwnEdit();
        else replaceSharedText(md, el.value);
      } finally {
        own = false;
      }
      last = el.value;
      clearTimeout(timer);
      // Marked from a burst's first key to its refresh, as the editor does.
      release ??= holdNoteMeta(noteId);
      timer = setTimeout(syncMeta, META_DELAY_MS);
    };
    md.observe(onRemote);
    el.addEventListener("input", onInput);
    el.addEventListener("compositionstart", onCompositionStart);
    el.addEventListener("compositionend", onCompositionEnd);
    return () => {
      gone = true;
      md.unobserve(onRemote);
      el.removeEventListener("input", onInput);
      el.removeEventListener("compositionstart", onCompositionStart);
      el.removeEventListener("compositionend", onCompositionEnd);
      clearTimeout(timer);
      syncMeta();
    };
  }, [body, noteId]);

  if (!body) return <div className="canvas-card-wait">{tr("opening-the-text")}</div>;
  return (
    <textarea
      ref={area}
      className="canvas-note-text"
      aria-label={tr("note-text-on-the-canvas")}
      spellCheck
    />
  );
}
