import { tr } from "../../i18n";
import { AskDialog } from "../../ui/AskDialog";

/** Renames a task from its menu; a blank title cannot be saved. */
export function RenameTaskDialog({
  title,
  onClose,
  onRename,
}: {
  title: string;
  onClose: () => void;
  onRename: (title: string) => void;
}) {
  return (
    <AskDialog
      title={tr("rename")}
      label={tr("task-title")}
      initial={title}
      confirmLabel={tr("save")}
      onCancel={onClose}
      onSubmit={onRename}
    />
  );
}
