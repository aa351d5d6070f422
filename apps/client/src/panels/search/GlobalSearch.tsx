import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent,
} from "react";
import type { Task } from "@mivo/core";
import { editorViewOf } from "../../editor/activeSurface";
import { pageSpace } from "../../hooks/pageSpace";
import { useDocVersion } from "../../hooks/useQuery";
import { tr, type TranslationKey } from "../../i18n";
import { ComposerInput } from "../../ui/ComposerInput";
import { useBackdropClose } from "../../ui/useBackdropClose";
import { useEscapeClose } from "../../ui/useEscapeClose";
import { panelServices } from "../panelServices";
import { globalSearchResults, searchCorpus, type SearchResult } from "./globalSearchResults";
import "./search.css";

const GROUPS: readonly { kind: SearchResult["kind"]; heading: TranslationKey }[] = [
  { kind: "note", heading: "notes" },
  { kind: "task", heading: "tasks" },
  { kind: "project", heading: "projects" },
  { kind: "tag", heading: "search-tags" },
  { kind: "canvas", heading: "canvases" },
];

export interface GlobalSearchProps {
  initialQuery: string;
  onClose: () => void;
  onOpenNote: (noteId: string) => void;
  onOpenTask: (task: Task) => void;
  onOpenProject: (projectId: string) => void;
  onOpenTag: (path: string) => void;
  onOpenCanvas: (canvasId: string) => void;
  canvasesEnabled: boolean;
}

/** One dialog over the whole window that finds a note, task, project, tag or canvas. */
export function GlobalSearch(props: GlobalSearchProps) {
  const { onClose, canvasesEnabled } = props;
  const { workspace } = pageSpace();
  const services = panelServices.use();
  const [query, setQuery] = useState(props.initialQuery);
  const [active, setActive] = useState(0);
  const bar = useRef<HTMLDivElement>(null);
  const field = () => bar.current?.querySelector("input") ?? null;
  const list = useRef<HTMLDivElement>(null);
  const rootVersion = useDocVersion();
  // The index is read through plain functions: its version is the signal that texts changed.
  const textVersion = useSyncExternalStore(
    services.subscribeIndexedText,
    services.indexedTextVersion,
    services.indexedTextVersion,
  );
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const corpus = useMemo(() => searchCorpus(workspace), [workspace, rootVersion]);
  const results = useMemo(
    () => globalSearchResults(workspace, services.searchDocs(), query, canvasesEnabled, corpus),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [workspace, query, canvasesEnabled, corpus, textVersion],
  );
  useEscapeClose(onClose);
  const backdrop = useBackdropClose(onClose, true);

  // Closed without a choice, the focus goes back where it was, at once as the dialog goes (a
  // layout effect): typing goes on where it left off, and no key is lost to the page itself.
  const chose = useRef(false);
  useLayoutEffect(() => {
    const before = document.activeElement;
    field()?.focus();
    field()?.select();
    const dialog = bar.current?.closest(".global-search-backdrop") ?? null;
    return () => {
      const now = document.activeElement;
      if (chose.current) return;
      if (now !== null && now !== document.body && !dialog?.contains(now)) return;
      if (!(before instanceof HTMLElement) || !before.isConnected) return;
      // An editor is focused by its view, which puts the caret back in the page at once: focused
      // bare, it drops the next key while its caret is still being placed.
      const editor = editorViewOf(before);
      if (editor) editor.focus();
      else before.focus();
    };
  }, []);
  const current = results.length === 0 ? 0 : Math.min(active, results.length - 1);

  useEffect(() => {
    list.current
      ?.querySelector(`[data-index="${current}"]`)
      ?.scrollIntoView?.({ block: "nearest" });
  }, [current]);

  const choose = (result: SearchResult | undefined) => {
    if (!result) return;
    chose.current = true;
    onClose();
    switch (result.kind) {
      case "note":
        return props.onOpenNote(result.id);
      case "task":
        return props.onOpenTask(result.task);
      case "project":
        return props.onOpenProject(result.id);
      case "tag":
        return props.onOpenTag(result.path);
      case "canvas":
        return props.onOpenCanvas(result.id);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (results.length === 0) return setActive(0);
      const step = event.key === "ArrowDown" ? 1 : -1;
      setActive((current + step + results.length) % results.length);
    }
  };

  let body;
  if (!query.trim()) {
    body = <div className="global-search-empty">{tr("start-typing-a-title-or-text")}</div>;
  } else if (results.length === 0) {
    body = <div className="global-search-empty">{tr("nothing-found")}</div>;
  } else {
    body = GROUPS.map(({ kind, heading }) => {
      const rows = results.map((r, i) => [r, i] as const).filter(([r]) => r.kind === kind);
      if (rows.length === 0) return null;
      return (
        <div key={kind} className="global-search-group" role="group" aria-label={tr(heading)}>
          <div className="global-search-heading">{tr(heading)}</div>
          {rows.map(([result, index]) => (
            <div
              key={`${result.kind}:${result.id}`}
              role="option"
              aria-selected={index === current}
              data-index={index}
              className={`global-search-result${index === current ? " active" : ""}${
                result.kind === "task" && result.done ? " done" : ""
              }`}
              onPointerMove={() => index !== current && setActive(index)}
              onClick={() => choose(result)}
            >
              {result.kind === "task" && (
                <input
                  type="checkbox"
                  checked={result.done}
                  aria-label={tr(result.done ? "reopen-value" : "mark-as-done-value", {
                    title: result.title,
                  })}
                  onClick={(event) => event.stopPropagation()}
                  onChange={() => {
                    workspace.toggleTaskDone(result.id);
                    field()?.focus();
                  }}
                />
              )}
              <div className="global-search-text">
                <div className="global-search-title" dir="auto">
                  {result.title}
                </div>
                {result.detail && (
                  <div className="global-search-detail" dir="auto">
                    {result.detail}
                  </div>
                )}
              </div>
            </div>
          ))}
        </div>
      );
    });
  }

  return (
    <div className="modal-backdrop global-search-backdrop" {...backdrop}>
      <div className="global-search" role="dialog" aria-modal="true" aria-label={tr("search-mivo")}>
        <div className="global-search-bar" ref={bar}>
          <ComposerInput
            type="search"
            className="global-search-field"
            value={query}
            placeholder={tr("find-anything")}
            aria-label={tr("search-mivo")}
            onChange={(value) => {
              setQuery(value);
              setActive(0);
            }}
            onKeyDown={onKeyDown}
            onSubmit={() => choose(results[current])}
          />
          <button
            type="button"
            className="global-search-close"
            title={tr("close")}
            aria-label={tr("close")}
            onClick={onClose}
          >
            Esc
          </button>
        </div>
        <div
          className="global-search-results"
          role="listbox"
          ref={list}
          aria-label={tr("search-mivo")}
        >
          {body}
        </div>
      </div>
    </div>
  );
}
