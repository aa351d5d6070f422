import { tr } from "../../i18n";
import { pageSpace } from "../../hooks/pageSpace";
import { AskDialog } from "../../ui/AskDialog";

/** Names a new project; it takes the least used colour and goes to the end of the list. */
export function NewProjectDialog({ onClose }: { onClose: () => void }) {
  return (
    <AskDialog
      title={tr("new-project")}
      label={tr("project-name")}
      confirmLabel={tr("create")}
      onCancel={onClose}
      onSubmit={(name) => {
        pageSpace().workspace.createProject({ name });
        onClose();
      }}
    />
  );
}
