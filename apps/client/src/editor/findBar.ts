// Our own find bar: one slim row at the top of the editor, replace behind a switch. It closes by
// itself when writing resumes in the text.
import {
  SearchQuery,
  closeSearchPanel,
  findNext,
  findPrevious,
  getSearchQuery,
  replaceAll,
  replaceNext,
  setSearchQuery,
} from "@codemirror/search";
import { EditorSelection, type EditorState } from "@codemirror/state";
import { EditorView, runScopeHandlers, type Panel, type ViewUpdate } from "@codemirror/view";
import { tr } from "../i18n";
import { eachPlainMatch, plainMatcher, plainMatchFrom } from "./plainMatches";

/** Counting stops here: a count beyond it reads "1000+". */
export const MATCH_COUNT_CAP = 1000;

/** The count shown beside the field: "" (nothing to count), "Nothing found", or "3/1000+". */
export function matchCountText(
  state: EditorState,
  query: SearchQuery,
): { text: string; none: boolean } {
  if (!query.search || !query.valid) return { text: "", none: false };
  const start = state.selection.main.from;
  let count = 0;
  let current = 0;
  const plain = plainMatcher(state.doc, query);
  if (plain) {
    count = eachPlainMatch(plain, MATCH_COUNT_CAP, (from, nth) => {
      if (from <= start) current = nth;
    });
  } else {
    const cursor = query.getCursor(state);
    for (let next = cursor.next(); !next.done; next = cursor.next()) {
      count++;
      if (next.value.from <= start) current = count;
      if (count >= MATCH_COUNT_CAP) break;
    }
  }
  if (count === 0) return { text: tr("nothing-found"), none: true };
  return {
    text: `${Math.max(1, current)}/${count}${count >= MATCH_COUNT_CAP ? "+" : ""}`,
    none: false,
  };
}

/**
 * The find bar's "next": the stock command, or for a plain query the same move found on the
 * folded text, which takes milliseconds where the stock scan of a long note takes a second.
 */
export function findNextMatch(view: EditorView): boolean {
  const query = getSearchQuery(view.state);
  const plain = plainMatcher(view.state.doc, query);
  if (!plain) return findNext(view);
  const next = plainMatchFrom(plain, view.state.selection.main.to);
  if (!next) return false;
  const line = view.state.doc.lineAt(next.from);
  view.dispatch({
    selection: { anchor: next.from, head: next.to },
    effects: [
      EditorView.scrollIntoView(EditorSelection.range(next.from, next.to)),
      EditorView.announce.of(
        `${view.state.phrase("current match")}. ${line.text.slice(0, 200)} ${view.state.phrase("on line")} ${line.number}.`,
      ),
    ],
    userEvent: "select.search",
  });
  return true;
}

/** The search text a selection seeds: at most 100 characters, line feeds written as `\n`. */
export function seedFromSelection(state: EditorState): string | null {
  const { from, to } = state.selection.main;
  if (from === to || to - from > 100) return null;
  return state.sliceDoc(from, to).replace(/\\/g, "\\\\").replace(/\n/g, "\\n");
}

function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  props: Partial<HTMLElementTagNameMap[K]> & { className?: string } = {},
  attrs: Record<string, string> = {},
): HTMLElementTagNameMap[K] {
  const node = Object.assign(document.createElement(tag), props);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
  return node;
}

const SVG = "http://www.w3.org/2000/svg";

function magnifier(): SVGSVGElement {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("width", "14");
  svg.setAttribute("height", "14");
  svg.setAttribute("fill", "none");
  svg.setAttribute("stroke", "currentColor");
  svg.setAttribute("stroke-width", "2");
  svg.setAttribute("aria-hidden", "true");
  const circle = document.createElementNS(SVG, "circle");
  circle.setAttribute("cx", "11");
  circle.setAttribute("cy", "11");
  circle.setAttribute("r", "6");
  const handle = document.createElementNS(SVG, "path");
  handle.setAttribute("d", "M15.5 15.5l4 4");
  svg.append(circle, handle);
  return svg;
}

/** Builds the find bar; the text component calls it when its search panel opens. */
export function createSearchPanel(view: EditorView): Panel {
  const dom = el("div", { className: "find-bar" });
  const search = el(
    "input",
    { className: "find-field", type: "text" },
    {
      placeholder: tr("find"),
      "aria-label": tr("find"),
      "main-field": "true",
      "data-no-dash": "",
    },
  );
  const count = el("span", { className: "find-count" }, { "aria-live": "polite" });
  const button = (text: string, title: string, className: string) =>
    el("button", { type: "button", textContent: text, title, className }, { "aria-label": title });
  const prev = button("‹", tr("previous-match"), "find-prev");
  const next = button("›", tr("next-match"), "find-next");
  const caseBox = button("Aa", tr("match-case"), "find-toggle find-case");
  const wordBox = button("“ ”", tr("whole-word"), "find-toggle find-word");
  const regexpBox = button(".*", tr("regular-expression"), "find-toggle find-regexp");
  const replaceToggle = button("⇄", tr("replace"), "find-toggle find-replace-toggle");
  const close = button("×", tr("close"), "find-close");
  const replaceField = el(
    "input",
    { className: "find-replace-field", type: "text" },
    {
      placeholder: tr("replace-with"),
      "aria-label": tr("replace-with"),
      "data-no-dash": "",
    },
  );
  const replaceOne = button(tr("replace"), tr("replace"), "find-replace");
  const replaceEvery = button(tr("replace-all"), tr("replace-all"), "find-replace-all");
  const row1 = el("div", { className: "find-row" });
  const row2 = el("div", { className: "find-row find-replace-row", hidden: true });
  row1.append(
    magnifier(),
    search,
    count,
    prev,
    next,
    caseBox,
    wordBox,
    regexpBox,
    replaceToggle,
    close,
  );
  row2.append(replaceField, replaceOne, replaceEvery);
  dom.append(row1, row2);

  const flags = { caseSensitive: false, wholeWord: false, regexp: false };
  const pressed = (b: HTMLButtonElement, on: boolean) => b.setAttribute("aria-pressed", String(on));

  const showQuery = (q: SearchQuery) => {
    search.value = q.search;
    replaceField.value = q.replace;
    flags.caseSensitive = q.caseSensitive;
    flags.wholeWord = q.wholeWord;
    flags.regexp = q.regexp;
    pressed(caseBox, q.caseSensitive);
    pressed(wordBox, q.wholeWord);
    pressed(regexpBox, q.regexp);
  };

  const refreshCount = () => {
    const { text, none } = matchCountText(view.state, getSearchQuery(view.state));
    count.textContent = text;
    count.classList.toggle("find-count-none", none);
  };

  // The stock commands select the whole field after every move, so the next typed key would
  // replace what was typed so far: the field keeps its own caret. Only opening selects its text.
  const keepingField = (move: (view: EditorView) => boolean) => {
    const active = dom.ownerDocument.activeElement;
    const field = active === search ? search : active === replaceField ? replaceField : null;
    if (!field) return move(view);
    const { selectionStart, selectionEnd, selectionDirection } = field;
    const moved = move(view);
    if (selectionStart !== null && selectionEnd !== null) {
      field.setSelectionRange(selectionStart, selectionEnd, selectionDirection ?? undefined);
    }
    return moved;
  };

  const commit = () => {
    const query = new SearchQuery({
      search: search.value,
      replace: replaceField.value,
      ...flags,
    });
    if (!query.eq(getSearchQuery(view.state))) view.dispatch({ effects: setSearchQuery.of(query) });
    refreshCount();
  };

  // Searches on from where the current match starts, so that typing "ca" after "c" keeps the
  // match it is extending instead of skipping to the next one.
  const moveNext = () => {
    if (search.value && getSearchQuery(view.state).valid) {
      view.dispatch({ selection: { anchor: view.state.selection.main.from } });
      keepingField(findNextMatch);
    }
    refreshCount();
  };

  search.addEventListener("input", () => {
    commit();
    moveNext();
  });
  search.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      commit();
      keepingField(e.shiftKey ? findPrevious : findNextMatch);
      refreshCount();
    } else if (e.key === "Escape") {
      e.preventDefault();
      closeSearchPanel(view);
      view.focus();
    }
  });
  replaceField.addEventListener("input", commit);
  replaceField.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      commit();
      keepingField(replaceNext);
      refreshCount();
    } else if (e.key === "Escape") {
      e.preventDefault();
      closeSearchPanel(view);
      view.focus();
    }
  });
  prev.addEventListener("click", () => {
    commit();
    findPrevious(view);
    refreshCount();
    search.focus();
  });
  next.addEventListener("click", () => {
    commit();
    findNextMatch(view);
    refreshCount();
    search.focus();
  });
  const toggle = (b: HTMLButtonElement, key: keyof typeof flags) =>
    b.addEventListener("click", () => {
      flags[key] = !flags[key];
      pressed(b, flags[key]);
      commit();
      moveNext();
      search.focus();
    });
  toggle(caseBox, "caseSensitive");
  toggle(wordBox, "wholeWord");
  toggle(regexpBox, "regexp");
  replaceToggle.addEventListener("click", () => {
    row2.hidden = !row2.hidden;
    pressed(replaceToggle, !row2.hidden);
    (row2.hidden ? search : replaceField).focus();
  });
  close.addEventListener("click", () => {
    closeSearchPanel(view);
    view.focus();
  });
  replaceOne.addEventListener("click", () => {
    commit();
    replaceNext(view);
    refreshCount();
    replaceField.focus();
  });
  replaceEvery.addEventListener("click", () => {
    commit();
    replaceAll(view);
    refreshCount();
    replaceField.focus();
  });
  pressed(replaceToggle, false);
  // F3 and Mod-G work in the bar as in the text.
  dom.addEventListener("keydown", (e) => {
    if (e.defaultPrevented) return;
    if (keepingField((v) => runScopeHandlers(v, e, "search-panel"))) e.preventDefault();
  });

  return {
    dom,
    top: true,
    mount() {
      const seed = seedFromSelection(view.state);
      const current = getSearchQuery(view.state);
      if (seed !== null && seed !== current.search) {
        view.dispatch({
          effects: setSearchQuery.of(
            new SearchQuery({ ...current, search: seed, replace: current.replace }),
          ),
        });
      }
      showQuery(getSearchQuery(view.state));
      search.focus();
      search.select();
      refreshCount();
    },
    update(update: ViewUpdate) {
      const before = getSearchQuery(update.startState);
      const after = getSearchQuery(update.state);
      if (!before.eq(after) && !after.eq(currentFromFields())) showQuery(after);
      if (update.docChanged || update.selectionSet || !before.eq(after)) refreshCount();
      // Writing in the text closes the bar; replacing through it does not.
      const typed = update.transactions.some(
        (t) => t.isUserEvent("input") && !t.isUserEvent("input.replace"),
      );
      const doc = update.view.dom.ownerDocument;
      if (typed && update.docChanged && update.view.hasFocus && !dom.contains(doc.activeElement)) {
        queueMicrotask(() => closeSearchPanel(update.view));
      }
    },
  };

  function currentFromFields(): SearchQuery {
    return new SearchQuery({ search: search.value, replace: replaceField.value, ...flags });
  }
}
