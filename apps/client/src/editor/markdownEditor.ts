// The note editor's assembly: a fixed list of extensions whose order decides precedence.
import { defaultKeymap, history, historyKeymap, isolateHistory } from "@codemirror/commands";
import { markdown } from "@codemirror/lang-markdown";
import { languages } from "@codemirror/language-data";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { search, searchKeymap } from "@codemirror/search";
import { EditorState, Prec, Transaction, type Extension, type Range } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  ViewPlugin,
  keymap,
  placeholder,
  type DecorationSet,
  type KeyBinding,
  type ViewUpdate,
} from "@codemirror/view";
import { tags as t } from "@lezer/highlight";
import { YSyncConfig, ySyncAnnotation, ySyncFacet } from "y-codemirror.next";
import type * as Y from "yjs";
import { isUndoableEdit, replaceSharedTextRange } from "@mivo/core";
import { tr } from "../i18n";
import { emDashInput } from "./emDash";
import {
  endEmptyListItem,
  indentLines,
  toggleInlineMarkdown,
  transformSelectedLines,
} from "./commands";
import type { EditorMode } from "./editorMode";
import { createSearchPanel } from "./findBar";
import { headingFolding } from "./folds";
import { livePreviewExtension, livePreviewTouchLinks } from "./livePreview";
import { sharedTextCompartment } from "./rebindSharedText";
import { composedClipboard, richClipboardExtension } from "./richPaste";
import { selectionExtensions } from "./selectionMark";
import { EDITOR_MARKDOWN } from "./syntax";
import { taskCheckboxExtensions } from "./taskCheckboxes";
import { typewriterCompartment, typewriterExtension } from "./typewriter";
import { wikiLinkExtensions, type WikiLinkHandlers } from "./wikiLinks";

// After Escape, Tab leaves the editor for this long (keyboard users are never trapped).
export const TAB_ESCAPE_MS = 2000;
const tabEscapeUntil = new WeakMap<EditorView, number>();
const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock"]);

function tabEscaped(view: EditorView): boolean {
  const until = tabEscapeUntil.get(view);
  return until !== undefined && Date.now() < until;
}

const formattingKeys: KeyBinding[] = [
  { key: "Mod-b", run: (v) => toggleInlineMarkdown(v, "bold") },
  { key: "Mod-i", run: (v) => toggleInlineMarkdown(v, "italic") },
  { key: "Mod-Shift-x", run: (v) => toggleInlineMarkdown(v, "strike") },
  { key: "Mod-e", run: (v) => toggleInlineMarkdown(v, "code") },
  { key: "Mod-Shift-l", run: (v) => transformSelectedLines(v, "checkbox") },
  { key: "Mod-Shift-8", run: (v) => transformSelectedLines(v, "list") },
  { key: "Enter", run: endEmptyListItem },
  { key: "Tab", run: (v) => (tabEscaped(v) ? false : indentLines(v, false)) },
  { key: "Shift-Tab", run: (v) => (tabEscaped(v) ? false : indentLines(v, true)) },
];

// Escape grants Tab to the focus even when something else takes the key (a completion that
// typing opened, the find bar); any key but a modifier (and Tab itself) ends the grant. An
// observer sees every key before any binding can claim it.
const tabEscapeGrant = EditorView.domEventObservers({
  keydown(event, view) {
    if (event.key === "Escape") tabEscapeUntil.set(view, Date.now() + TAB_ESCAPE_MS);
    else if (event.key !== "Tab" && !MODIFIERS.has(event.key)) tabEscapeUntil.delete(view);
  },
});

// The standard bindings that our own keys replace.
const REPLACED = new Set(["Mod-i", "Escape", "Mod-Shift-l"]);
const standardKeys = defaultKeymap.filter((b) => !b.key || !REPLACED.has(b.key));
const findKeys = searchKeymap.filter((b) => !b.key || !REPLACED.has(b.key));

/** The style table of Markdown tags and code inside fences. */
export const markdownHighlightStyle = HighlightStyle.define([
  { tag: t.heading1, fontSize: "1.5em", fontWeight: "600", lineHeight: "1.3" },
  { tag: t.heading2, fontSize: "1.25em", fontWeight: "600" },
  { tag: t.heading3, fontSize: "1.1em", fontWeight: "600" },
  { tag: [t.heading4, t.heading5, t.heading6], fontWeight: "600" },
  { tag: t.strong, fontWeight: "600" },
  { tag: t.emphasis, fontStyle: "italic" },
  { tag: t.strikethrough, textDecoration: "line-through" },
  { tag: t.link, color: "var(--accent)", textDecoration: "underline" },
  { tag: t.url, color: "var(--text-dim)" },
  { tag: t.monospace, fontFamily: "var(--font-mono)", color: "var(--accent-2)" },
  { tag: t.quote, color: "var(--text-dim)", fontStyle: "normal" },
  { tag: t.list, color: "inherit" },
  { tag: [t.processingInstruction, t.contentSeparator, t.meta], color: "var(--text-faint)" },
  {
    tag: [t.keyword, t.modifier, t.controlKeyword, t.operatorKeyword],
    color: "var(--code-keyword)",
  },
  { tag: [t.string, t.special(t.string), t.regexp], color: "var(--code-string)" },
  {
    tag: [t.comment, t.lineComment, t.blockComment, t.docComment],
    color: "var(--code-comment)",
    fontStyle: "italic",
  },
  { tag: [t.number, t.bool, t.atom], color: "var(--code-number)" },
  { tag: [t.typeName, t.className, t.namespace], color: "var(--code-type)" },
  {
    tag: [t.function(t.variableName), t.function(t.propertyName), t.definition(t.variableName)],
    color: "var(--code-function)",
  },
  { tag: [t.propertyName, t.attributeName, t.labelName], color: "var(--code-property)" },
]);

/** The editor's look. */
export const editorTheme = EditorView.theme({
  "&": { height: "100%", fontSize: "15px", background: "transparent" },
  "&.cm-focused": { outline: "none" },
  ".cm-scroller": {
    fontFamily: "var(--font-text)",
    lineHeight: "1.65",
    paddingTop: "20px",
  },
  ".cm-content": {
    width: "100%",
    padding: "0 20px 40vh",
    minHeight: "100%",
    caretColor: "var(--accent)",
  },
  ".cm-line": { maxWidth: "46rem", margin: "0 auto", textAlign: "start" },
  ".cm-cursor, .cm-dropCursor": { borderLeft: "2px solid var(--accent)" },
  ".cm-content ::selection, .cm-content::selection": { background: "var(--selection)" },
  ".cm-placeholder": { color: "var(--text-faint)" },
});

const autoDirLine = Decoration.line({ attributes: { dir: "auto" } });
// Strong right-to-left letters (Hebrew, Arabic, Syriac, Thaana, N'Ko and their presentation forms).
const RTL = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]/;

// Every visible line takes its direction from its own text. A line without a right-to-left letter
// resolves to the editor's own direction under dir="auto" too, so only lines with one need it.
const automaticLineDirection = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = this.build(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged) this.decorations = this.build(update.view);
    }
    build(view: EditorView): DecorationSet {
      const out: Range<Decoration>[] = [];
      for (const { from, to } of view.visibleRanges) {
        if (!RTL.test(view.state.sliceDoc(from, to))) continue;
        for (let pos = from; pos <= to;) {
          const line = view.state.doc.lineAt(pos);
          if (RTL.test(line.text)) out.push(autoDirLine.range(line.from));
          pos = line.to + 1;
        }
      }
      return Decoration.set(out, true);
    }
  },
  { decorations: (v) => v.decorations },
);

// Both ways between the editor and the shared text, as the stock binding does it but for a
// replacement, which goes into the text so that what another device typed meanwhile right after
// (or before) the replaced characters stays after (or before) the new ones.
function textSync(config: YSyncConfig): Extension {
  const text = config.ytext;
  const plugin = ViewPlugin.define((view) => {
    const observer = (event: Y.YTextEvent, transaction: Y.Transaction) => {
      if (transaction.origin === config) return;
      const changes: { from: number; to: number; insert: string }[] = [];
      let pos = 0;
      for (const d of event.delta) {
        if (d.insert != null) changes.push({ from: pos, to: pos, insert: d.insert as string });
        else if (d.delete != null) {
          changes.push({ from: pos, to: pos + d.delete, insert: "" });
          pos += d.delete;
        } else pos += d.retain!;
      }
      view.dispatch({ changes, annotations: [ySyncAnnotation.of(config)] });
    };
    text.observe(observer);
    return {
      update(update: ViewUpdate) {
        if (!update.docChanged) return;
        if (update.transactions[0]?.annotation(ySyncAnnotation) === config) return;
        const before = update.startState.doc;
        text.doc!.transact(() => {
          // Where the next change starts in the shared text, which earlier ones have moved.
          let shift = 0;
          update.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
            const insert = inserted.sliceString(0, inserted.length, "\n");
            replaceSharedTextRange(text, fromA + shift, before.sliceString(fromA, toA), insert);
            shift += insert.length - (toA - fromA);
          });
        }, config);
      },
      destroy() {
        text.unobserve(observer);
      },
    };
  });
  return [ySyncFacet.of(config), plugin];
}

/** The shared-text binding: both ways, no presence, no undo manager of its own. */
export function sharedTextBinding(text: Y.Text): Extension {
  // The text's transaction whose changes the binding is handing to the editor now.
  let arriving: Y.Transaction | null = null;
  const watchTransactions = ViewPlugin.define(() => {
    const doc = text.doc;
    const before = (transaction: Y.Transaction) => (arriving = transaction);
    const after = () => (arriving = null);
    doc?.on("beforeObserverCalls", before);
    doc?.on("afterTransaction", after);
    return {
      destroy() {
        doc?.off("beforeObserverCalls", before);
        doc?.off("afterTransaction", after);
        arriving = null;
      },
    };
  });
  // Edits from other devices and windows never enter this editor's undo history: undo takes back
  // only what was done here. What the person did here without typing (a restore) is one step.
  const ownStepsOnly = EditorState.transactionExtender.of((tr) => {
    if (!tr.annotation(ySyncAnnotation)) return null;
    if (isUndoableEdit(arriving)) return { annotations: isolateHistory.of("full") };
    return { annotations: Transaction.addToHistory.of(false) };
  });
  return [textSync(new YSyncConfig(text, null)), watchTransactions, ownStepsOnly];
}

/** The note editor's ordered extension list. */
export function markdownEditor(
  text: Y.Text,
  noteId: string,
  links: WikiLinkHandlers,
  mode: EditorMode = "source",
  typewriter = false,
): Extension[] {
  return [
    history(),
    EditorView.lineWrapping,
    automaticLineDirection,
    EditorView.perLineTextDirection.of(true),
    markdown({ extensions: EDITOR_MARKDOWN, codeLanguages: languages }),
    headingFolding(noteId),
    taskCheckboxExtensions,
    selectionExtensions,
    richClipboardExtension,
    composedClipboard,
    EditorView.inputHandler.of(emDashInput),
    wikiLinkExtensions(noteId, links),
    mode === "live" ? [livePreviewExtension, livePreviewTouchLinks(links.open)] : [],
    typewriterCompartment.of(typewriterExtension(typewriter)),
    syntaxHighlighting(markdownHighlightStyle),
    editorTheme,
    placeholder(tr("write")),
    sharedTextCompartment.of(sharedTextBinding(text)),
    search({ top: true, createPanel: createSearchPanel }),
    Prec.highest([tabEscapeGrant, keymap.of(formattingKeys)]),
    keymap.of([...findKeys, ...standardKeys, ...historyKeymap]),
    EditorState.tabSize.of(2),
  ];
}
