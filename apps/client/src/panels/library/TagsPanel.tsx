import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { isActiveNote, tagMatches, ALL_NOTES, type NoteFilter, type TagNode } from "@mivo/core";
import { pageSpace } from "../../hooks/pageSpace";
import { useQuery } from "../../hooks/useQuery";
import { tr } from "../../i18n";
import { keepsFocus } from "../../ui/keepsFocus";
import { NOTE_DROP_ATTR, TAG_BRANCH_ATTR, TAG_ROOT_ATTR, tagZone } from "../../drag/dropZones";
import { useTreeDrag } from "../../drag/useTreeDrag";
import { InlineNameField } from "../../ui/InlineNameField";
import { MenuItem, PointerMenu } from "../../ui/PointerMenu";
import {
  ArchiveIcon,
  ChevronIcon,
  InboxIcon,
  NoteIcon,
  PublishIcon,
  TrashIcon,
} from "../../ui/icons";
import {
  branchMoveTarget,
  changeBranchPath,
  fixedRowCounts,
  followedPaths,
  libraryTagTree,
  renamedTagPath,
  sameTagsView,
} from "./tagTree";
import "./library.css";
import { listedNotes } from "../../storage/listedNotes";

export interface TagsPanelProps {
  selected: NoteFilter;
  onSelect(filter: NoteFilter): void;
  onRandomNote(): void;
  onHide?: () => void;
  /** The sync badge, which opens the settings; the shell supplies it. */
  syncBadge?: ReactNode;
  /** The space switcher, given the fold-all button as its actions; every layout supplies it. */
  renderSwitcher: (actions: ReactNode) => ReactNode;
}

const MENU_WIDTH = 228;
const MENU_HEIGHT = 116;

function expandablePaths(nodes: readonly TagNode[], out: string[] = []): string[] {
  for (const n of nodes) {
    if (n.children.length > 0) {
      out.push(n.path);
      expandablePaths(n.children, out);
    }
  }
  return out;
}

/** The Library: what the notes list shows, the tag tree, and the head with the random note. */
export function TagsPanel({
  selected,
  onSelect,
  onRandomNote,
  onHide,
  syncBadge,
  renderSwitcher,
}: TagsPanelProps) {
  const ws = pageSpace().workspace;
  // Most changes of notes (a title, a time of change) leave the tree and the counts as they were.
  const { tree, counts } = useQuery(
    () => {
      const notes = listedNotes(ws);
      return { tree: libraryTagTree(ws, notes), counts: fixedRowCounts(notes) };
    },
    [],
    { same: sameTagsView },
  );
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [renaming, setRenaming] = useState<string | null>(null);
  // The field goes when a rename ends, and the focus with it: the tag's row takes it back.
  const refocus = useRef<string | null>(null);
  useLayoutEffect(() => {
    const path = refocus.current;
    if (path === null) return;
    const active = document.activeElement;
    const row = document.querySelector<HTMLElement>(`[${TAG_BRANCH_ATTR}="${CSS.escape(path)}"]`);
    const taken = active !== null && active !== document.body && active.isConnected;
    // A renamed row may come a drawing later.
    if (!taken && !row) return;
    refocus.current = null;
    if (!taken) row?.focus();
  });
  const focusRowAfter = (path: string) => {
    refocus.current = path;
    requestAnimationFrame(() => {
      if (refocus.current === path) refocus.current = null;
    });
  };
  const [menu, setMenu] = useState<{ path: string; x: number; y: number } | null>(null);

  const changePath = (from: string, to: string) => {
    const result = changeBranchPath(ws, from, to, selected);
    if (!result) return;
    // Open branches stay open under their new names, so the filter's row stays in sight.
    setExpanded((prev) => followedPaths(prev, from, to));
    if (result.filter) onSelect(result.filter);
  };
  // Read at a drop, not at every change of the notes.
  const activePaths = () =>
    listedNotes(ws)
      .filter(isActiveNote)
      .flatMap((n) => n.tags);
  const drag = useTreeDrag({
    attr: TAG_BRANCH_ATTR,
    externalAttr: TAG_ROOT_ATTR,
    onDrop: (path, target) => {
      const to = branchMoveTarget(ws, path, target.id, activePaths());
      if (to) changePath(path, to);
    },
    onExternalDrop: (path) => {
      const to = branchMoveTarget(ws, path, null, activePaths());
      if (to) changePath(path, to);
    },
  });

  const toggle = (path: string) =>
    setExpanded((prev) => {
      const next = new Set(prev);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });
  const expandable = expandablePaths(tree);
  const anyOpen = expandable.some((p) => expanded.has(p));
  const foldAll = (
    <button
      type="button"
      className="icon-button library-fold-all"
      disabled={expandable.length === 0}
      aria-pressed={anyOpen}
      title={tr(anyOpen ? "collapse-all-branches" : "expand-all-branches")}
      aria-label={tr(anyOpen ? "collapse-all-branches" : "expand-all-branches")}
      onClick={() => setExpanded(anyOpen ? new Set() : new Set(expandable))}
    >
      <ChevronIcon />
    </button>
  );

  const isSelected = (filter: NoteFilter) =>
    selected.kind === filter.kind &&
    (filter.kind !== "tag" || (selected.kind === "tag" && selected.path === filter.path));

  const fixedRow = (
    filter: NoteFilter,
    label: string,
    icon: ReactNode,
    count: number,
    zone?: Record<string, string>,
  ) => (
    <button
      type="button"
      className={`library-row${isSelected(filter) ? " selected" : ""}`}
      onClick={() => onSelect(filter)}
      {...zone}
    >
      {icon}
      <span className="library-row-name">{label}</span>
      {count > 0 && <span className="library-row-count">{count}</span>}
    </button>
  );

  const renderNode = (node: TagNode, depth: number): ReactNode => {
    const open = expanded.has(node.path);
    const hasChildren = node.children.length > 0;
    const reserved = ws.isReservedTag(node.path);
    const target = drag.state.target?.id === node.path;
    return (
      <div key={node.path} className="library-branch">
        <div
          role="button"
          tabIndex={0}
          className={
            "library-row tag-row" +
            (isSelected({ kind: "tag", path: node.path }) ? " selected" : "") +
            (drag.state.draggingId === node.path ? " dragging" : "") +
            (target ? " drop-target" : "")
          }
          style={{ paddingLeft: 2 + 14 * depth }}
          {...{ [NOTE_DROP_ATTR]: tagZone(node.path), [TAG_BRANCH_ATTR]: node.path }}
          onPointerDown={(e) => {
            if (reserved || renaming === node.path) return;
            if (e.target instanceof Element && e.target.closest(".tag-chevron, input")) return;
            drag.onPointerDown(node.path, e);
          }}
          onClick={() => {
            if (drag.shouldSuppressClick()) return;
            if (hasChildren) toggle(node.path);
            onSelect({ kind: "tag", path: node.path });
          }}
          onKeyDown={(e) => {
            if (e.target !== e.currentTarget) return;
            if (e.key === "Enter" || e.key === " ") {
              e.preventDefault();
              if (hasChildren) toggle(node.path);
              onSelect({ kind: "tag", path: node.path });
            } else if (e.key === "F2" && !reserved) {
              e.preventDefault();
              setRenaming(node.path);
            }
          }}
          onContextMenu={(e) => {
            e.preventDefault();
            setMenu({
              path: node.path,
              x: Math.min(e.clientX, window.innerWidth - MENU_WIDTH),
              y: Math.min(e.clientY, window.innerHeight - MENU_HEIGHT),
            });
          }}
        >
          <button
            type="button"
            className="tag-chevron"
            style={{ visibility: hasChildren ? "visible" : "hidden" }}
            aria-label={tr(open ? "collapse" : "expand")}
            tabIndex={-1}
            onClick={(e) => {
              e.stopPropagation();
              toggle(node.path);
            }}
          >
            {open ? "▾" : "▸"}
          </button>
          {renaming === node.path ? (
            <span onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
              <InlineNameField
                initial={node.name}
                className="tag-rename-field"
                ariaLabel={tr("rename")}
                onCommit={(typed) => {
                  setRenaming(null);
                  const to = renamedTagPath(node.path, typed);
                  focusRowAfter(to ?? node.path);
                  if (to) changePath(node.path, to);
                }}
                onCancel={() => {
                  focusRowAfter(node.path);
                  setRenaming(null);
                }}
              />
            </span>
          ) : (
            <span className="library-row-name" title={node.path}>
              {node.name}
            </span>
          )}
          <span className="library-row-count">{node.count}</span>
        </div>
        {open && hasChildren && node.children.map((c) => renderNode(c, depth + 1))}
      </div>
    );
  };

  const menuReserved = menu ? ws.isReservedTag(menu.path) : false;
  return (
    <nav className="tags-panel" aria-label={tr("tags")}>
      <div className="library-head">
        {onHide && (
          <button
            type="button"
            className="icon-button"
            title={tr("hide-tags")}
            aria-label={tr("hide-left-panel")}
            onClick={onHide}
            {...keepsFocus}
          >
            ‹
          </button>
        )}
        <span className="library-head-spacer" />
        <button
          type="button"
          className="library-product"
          title={tr("open-a-random-note")}
          aria-label={tr("open-a-random-note")}
          onClick={onRandomNote}
        >
          Mivo
        </button>
        {syncBadge}
      </div>
      <div className="library-body">
        {renderSwitcher(foldAll)}
        {fixedRow(ALL_NOTES, tr("all-notes"), <NoteIcon />, counts.all, {
          [NOTE_DROP_ATTR]: "all",
          [TAG_ROOT_ATTR]: "root",
        })}
        {fixedRow({ kind: "untagged" }, tr("untagged"), <InboxIcon />, counts.untagged)}
        {fixedRow({ kind: "published" }, tr("published"), <PublishIcon />, counts.published)}
        <hr className="library-divider" />
        <div className="library-tags">{tree.map((n) => renderNode(n, 0))}</div>
        <hr className="library-divider" />
        {fixedRow({ kind: "archive" }, tr("archive"), <ArchiveIcon />, counts.archive, {
          [NOTE_DROP_ATTR]: "archive",
        })}
        {fixedRow({ kind: "trash" }, tr("trash"), <TrashIcon />, counts.trash, {
          [NOTE_DROP_ATTR]: "trash",
        })}
      </div>
      {menu && (
        <PointerMenu x={menu.x} y={menu.y} onClose={() => setMenu(null)}>
          <MenuItem disabled={menuReserved} onClick={() => setRenaming(menu.path)}>
            {tr("rename")}
          </MenuItem>
          <MenuItem
            danger
            disabled={menuReserved}
            onClick={() => {
              const path = menu.path;
              ws.removeTagPath(path);
              if (selected.kind === "tag" && tagMatches(selected.path, path)) onSelect(ALL_NOTES);
            }}
          >
            {tr("delete-tag")}
          </MenuItem>
        </PointerMenu>
      )}
    </nav>
  );
}
