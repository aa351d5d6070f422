import { useEffect, useState, type MouseEvent } from "react";
import { tr } from "../../i18n";
import { pageSpace } from "../../hooks/pageSpace";
import { ChevronIcon } from "../../ui/icons";
import { InlineNameField } from "../../ui/InlineNameField";
import { MenuItem, PointerMenu } from "../../ui/PointerMenu";
import { keepFoldThroughRename } from "./projectGroups";

/** The room the group menu keeps from the window's right edge. */
const GROUP_MENU_RIGHT_ROOM = 220;

export interface ProjectGroupHeaderProps {
  name: string;
  collapsed: boolean;
  onToggle: () => void;
}

/** A group's heading in the tree: folds its projects; its menu renames or removes the group. */
export function ProjectGroupHeader({ name, collapsed, onToggle }: ProjectGroupHeaderProps) {
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [renaming, setRenaming] = useState(false);
  const ws = pageSpace().workspace;

  // The group menu also closes on any key.
  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    window.addEventListener("keydown", close, true);
    return () => window.removeEventListener("keydown", close, true);
  }, [menu]);

  if (renaming) {
    return (
      <div className="project-group-header renaming">
        <InlineNameField
          initial={name}
          className="project-group-field"
          placeholder={tr("project-group-name")}
          ariaLabel={tr("project-group-name")}
          onCommit={(to) => {
            setRenaming(false);
            const joined = ws.projectSections().some((section) => section.group === to);
            ws.renameProjectGroup(name, to);
            keepFoldThroughRename(name, to, joined);
          }}
          onCancel={() => setRenaming(false)}
        />
      </div>
    );
  }
  const openMenu = (event: MouseEvent) => {
    event.preventDefault();
    setMenu({
      x: Math.min(event.clientX, window.innerWidth - GROUP_MENU_RIGHT_ROOM),
      y: event.clientY,
    });
  };
  return (
    <>
      <button
        type="button"
        className="project-group-header"
        aria-expanded={!collapsed}
        onClick={onToggle}
        onContextMenu={openMenu}
      >
        <ChevronIcon direction={collapsed ? "right" : "down"} size={12} />
        <span className="project-group-name" dir="auto">
          {name}
        </span>
        <span className="project-group-rule" />
      </button>
      {menu && (
        <PointerMenu x={menu.x} y={menu.y} onClose={() => setMenu(null)}>
          <MenuItem onClick={() => setRenaming(true)}>{tr("rename")}</MenuItem>
          <MenuItem onClick={() => ws.removeProjectGroup(name)}>
            {tr("remove-project-group")}
          </MenuItem>
        </PointerMenu>
      )}
    </>
  );
}
