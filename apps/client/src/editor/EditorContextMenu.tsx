// The editor's own context menu (mouse only; a touch screen keeps the system's menu and handles).
import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { tr } from "../i18n";
import { coarsePointer } from "../host";
import { requestBulletList, requestTaskCheckbox } from "./activeSurface";
import {
  requestCopy,
  requestCut,
  requestHeading,
  requestInlineFormat,
  requestMarkdownLink,
  requestPaste,
  requestSelectAll,
} from "./editorSurface";

const MENU_WIDTH = 220;
const FLYOUT_WIDTH = 160;

/** Where the menu opens for a pointer at (x, y) in a window of the given size. */
export function contextMenuPosition(x: number, y: number, width: number, height: number) {
  return { left: Math.min(x, width - 230), top: Math.max(8, Math.min(y, height - 500)) };
}

/** Where the heading flyout opens beside its item. */
export function flyoutPosition(
  item: { left: number; right: number; top: number },
  width: number,
  height: number,
) {
  const right = item.right + 4;
  const left =
    right + FLYOUT_WIDTH <= width - 8 ? right : Math.max(8, item.left - 4 - FLYOUT_WIDTH);
  return { left, top: Math.max(8, Math.min(item.top - 4, height - 160)) };
}

function isApple(): boolean {
  return (
    typeof navigator !== "undefined" &&
    /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent)
  );
}

function hint(key: string, shift = false): string {
  if (isApple()) return (shift ? "⇧⌘" : "⌘") + key;
  return (shift ? "Ctrl+Shift+" : "Ctrl+") + key;
}

/** The menu's properties. */
export interface EditorContextMenuProps {
  x: number;
  y: number;
  hasTasks: boolean;
  onClose: () => void;
  onInsertTemplate?: () => void;
  onMoveToTasks: () => void;
}

function Item(props: {
  label: string;
  hint?: string;
  disabled?: boolean;
  onRun?: () => void;
  onHover?: (el: HTMLElement) => void;
  children?: ReactNode;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      className="menu-item"
      disabled={props.disabled}
      onMouseDown={(e) => e.preventDefault()}
      onMouseEnter={(e) => props.onHover?.(e.currentTarget)}
      onClick={(e) => {
        if (props.onRun) props.onRun();
        else props.onHover?.(e.currentTarget);
      }}
    >
      <span className="menu-label">{props.label}</span>
      {props.hint && <span className="menu-hint">{props.hint}</span>}
    </button>
  );
}

/** The context menu with its heading flyout. */
export function EditorContextMenu(props: EditorContextMenuProps) {
  const { onClose } = props;
  const menu = useRef<HTMLDivElement>(null);
  const flyoutRef = useRef<HTMLDivElement>(null);
  const [flyout, setFlyout] = useState<{ left: number; top: number } | null>(null);

  useEffect(() => {
    const outside = (e: Event) => {
      const target = e.target as Node | null;
      if (target && (menu.current?.contains(target) || flyoutRef.current?.contains(target))) return;
      onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      // Used here: it must not also leave focus mode or close a dialog behind the menu.
      e.preventDefault();
      onClose();
    };
    const scroll = () => onClose();
    document.addEventListener("pointerdown", outside, true);
    document.addEventListener("keydown", key, true);
    window.addEventListener("scroll", scroll, true);
    return () => {
      document.removeEventListener("pointerdown", outside, true);
      document.removeEventListener("keydown", key, true);
      window.removeEventListener("scroll", scroll, true);
    };
  }, [onClose]);

  const run = (action: () => unknown) => () => {
    action();
    onClose();
  };
  const noFlyout = () => setFlyout(null);
  const pos = contextMenuPosition(props.x, props.y, window.innerWidth, window.innerHeight);

  return createPortal(
    <>
      <div
        ref={menu}
        className="menu editor-context-menu"
        role="menu"
        style={{ position: "fixed", left: pos.left, top: pos.top, width: MENU_WIDTH }}
      >
        <Item label={tr("cut")} hint={hint("X")} onHover={noFlyout} onRun={run(requestCut)} />
        <Item label={tr("copy")} hint={hint("C")} onHover={noFlyout} onRun={run(requestCopy)} />
        <Item label={tr("paste")} hint={hint("V")} onHover={noFlyout} onRun={run(requestPaste)} />
        <Item
          label={tr("select-all")}
          hint={hint("A")}
          onHover={noFlyout}
          onRun={() => {
            requestSelectAll();
            if (!coarsePointer()) onClose();
          }}
        />
        <div className="menu-divider" role="separator" />
        <Item
          label={tr("bold")}
          hint={hint("B")}
          onHover={noFlyout}
          onRun={run(() => requestInlineFormat("bold"))}
        />
        <Item
          label={tr("italic")}
          hint={hint("I")}
          onHover={noFlyout}
          onRun={run(() => requestInlineFormat("italic"))}
        />
        <Item
          label={tr("insert-link")}
          hint="[]()"
          onHover={noFlyout}
          onRun={run(requestMarkdownLink)}
        />
        <Item
          label={tr("heading")}
          hint="›"
          onHover={(el) => {
            const r = el.getBoundingClientRect();
            setFlyout(flyoutPosition(r, window.innerWidth, window.innerHeight));
          }}
        />
        <div className="menu-divider" role="separator" />
        <Item
          label={tr("checkbox")}
          hint={hint("L", true)}
          onHover={noFlyout}
          onRun={run(() => requestTaskCheckbox())}
        />
        <Item
          label={tr("bulleted-list")}
          hint={hint("8", true)}
          onHover={noFlyout}
          onRun={run(() => requestBulletList())}
        />
        {props.onInsertTemplate && (
          <Item
            label={tr("insert-template")}
            onHover={noFlyout}
            onRun={run(props.onInsertTemplate)}
          />
        )}
        <div className="menu-divider" role="separator" />
        <Item
          label={tr("move-selection-to-tasks")}
          disabled={!props.hasTasks}
          onHover={noFlyout}
          onRun={run(props.onMoveToTasks)}
        />
      </div>
      {flyout && (
        <div
          ref={flyoutRef}
          className="menu editor-heading-flyout"
          role="menu"
          style={{ position: "fixed", left: flyout.left, top: flyout.top, width: FLYOUT_WIDTH }}
        >
          {[1, 2, 3].map((level) => (
            <Item
              key={level}
              label={tr("heading-value", { level })}
              hint={"#".repeat(level)}
              onRun={run(() => requestHeading(level))}
            />
          ))}
          <div className="menu-divider" role="separator" />
          <Item label={tr("plain-text")} onRun={run(() => requestHeading(0))} />
        </div>
      )}
    </>,
    document.body,
  );
}
