import { tr } from "../../i18n";
import { pageSpace } from "../../hooks/pageSpace";
import { useQuery } from "../../hooks/useQuery";
import { MenuItem, PointerMenu } from "../../ui/PointerMenu";

export interface ProjectContextMenuProps {
  projectId: string;
  x: number;
  y: number;
  onEdit: () => void;
  /** Coarse pointers only: name a group starting at this project. */
  onStartGroup?: () => void;
  onClose: () => void;
}

/** A project's menu: rename, start a group (touch), archive, move to the trash. */
export function ProjectContextMenu({
  projectId,
  x,
  y,
  onEdit,
  onStartGroup,
  onClose,
}: ProjectContextMenuProps) {
  const ws = pageSpace().workspace;
  const exists = useQuery(() => ws.getProject(projectId) !== undefined, [projectId]);
  // A project removed while its menu is open takes the menu with it.
  if (!exists) return null;
  return (
    <PointerMenu x={x} y={y} onClose={onClose}>
      <MenuItem onClick={onEdit}>{tr("rename")}</MenuItem>
      {onStartGroup && <MenuItem onClick={onStartGroup}>{tr("start-project-group-here")}</MenuItem>}
      <MenuItem onClick={() => ws.archiveProject(projectId)}>{tr("archive-2")}</MenuItem>
      <MenuItem danger onClick={() => ws.trashProject(projectId)}>
        {tr("move-to-trash")}
      </MenuItem>
    </PointerMenu>
  );
}
