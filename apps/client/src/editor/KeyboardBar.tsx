// The row above a phone's on-screen keyboard: the editing commands without keys. Pressing a button
// never takes the focus from the editor, so the keyboard stays up.
import { redo, undo } from "@codemirror/commands";
import { openSearchPanel } from "@codemirror/search";
import type { EditorView } from "@codemirror/view";
import type { ReactNode } from "react";
import { createPortal } from "react-dom";
import { tr } from "../i18n";
import {
  ChecklistIcon,
  LinkIcon,
  SearchIcon,
  SquarePlusIcon,
  TasksFromNoteIcon,
} from "../ui/icons";
import { requestBulletList, requestTaskCheckbox } from "./activeSurface";
import {
  requestHeadingCycle,
  requestInlineFormat,
  requestMarkdownLink,
  requestWikiLink,
} from "./editorSurface";
import { openWikiLinkCompletion } from "./wikiLinks";

/** What the bar needs from the editor it serves. */
export interface KeyboardBarProps {
  view: EditorView;
  hasTasks: boolean;
  onInsertTemplate?: () => void;
  onMoveToTasks: () => void;
}

const keep = (e: { preventDefault(): void }) => e.preventDefault();

function BarButton(props: {
  title: string;
  onPress: () => void;
  children: ReactNode;
  className?: string;
}) {
  return (
    <button
      type="button"
      className={"kbd-bar-button" + (props.className ? ` ${props.className}` : "")}
      title={props.title}
      aria-label={props.title}
      onPointerDown={keep}
      onMouseDown={keep}
      onClick={props.onPress}
    >
      {props.children}
    </button>
  );
}

/** The 44 px keyboard bar, placed in the page body. */
export function KeyboardBar({ view, hasTasks, onInsertTemplate, onMoveToTasks }: KeyboardBarProps) {
  const bar = (
    <div className="kbd-bar" role="toolbar" aria-label={tr("editing")}>
      <BarButton title={tr("undo")} onPress={() => undo(view)}>
        ↶
      </BarButton>
      <BarButton title={tr("redo")} onPress={() => redo(view)}>
        ↷
      </BarButton>
      <span className="kbd-bar-sep" />
      <BarButton title={tr("heading-tap-again-for-the-next-level")} onPress={requestHeadingCycle}>
        <b>H</b>
      </BarButton>
      <BarButton title={tr("bold")} onPress={() => requestInlineFormat("bold")}>
        <b>B</b>
      </BarButton>
      <BarButton
        title={tr("italic")}
        onPress={() => requestInlineFormat("italic")}
        className="kbd-bar-italic"
      >
        <i>I</i>
      </BarButton>
      <BarButton title={tr("insert-link")} onPress={requestMarkdownLink}>
        <LinkIcon size={15} />
      </BarButton>
      <BarButton
        title={tr("link-to-a-note")}
        onPress={() => {
          const empty = view.state.selection.main.empty;
          requestWikiLink();
          if (empty) openWikiLinkCompletion(view);
        }}
      >
        [[
      </BarButton>
      <span className="kbd-bar-sep" />
      <BarButton title={tr("checkbox")} onPress={() => requestTaskCheckbox()}>
        <ChecklistIcon size={15} />
      </BarButton>
      <BarButton title={tr("bulleted-list")} onPress={() => requestBulletList()}>
        •
      </BarButton>
      {onInsertTemplate && (
        <BarButton
          title={tr("insert-template")}
          onPress={() => {
            view.contentDOM.blur();
            onInsertTemplate();
          }}
        >
          <SquarePlusIcon size={15} />
        </BarButton>
      )}
      {hasTasks && (
        <BarButton title={tr("move-selection-to-tasks")} onPress={onMoveToTasks}>
          <TasksFromNoteIcon size={15} />
        </BarButton>
      )}
      <span className="kbd-bar-space" />
      <BarButton title={tr("find")} onPress={() => openSearchPanel(view)}>
        <SearchIcon size={17} />
      </BarButton>
      <BarButton title={tr("hide-keyboard")} onPress={() => view.contentDOM.blur()}>
        ⌄
      </BarButton>
    </div>
  );
  return createPortal(bar, document.body);
}
