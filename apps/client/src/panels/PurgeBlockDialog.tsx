import { useEffect, useState } from "react";
import { tr } from "../i18n";
import { clearPurgeBlock, purgeBlock, subscribePurgeBlock } from "../storage/purgeBlock";
import { ConfirmDialog } from "../ui/ConfirmDialog";

/** Asks whether to delete a note whose public page could not be withdrawn. */
export function PurgeBlockDialog({
  purge,
}: {
  purge: (noteId: string, options: { force: boolean }) => unknown;
}) {
  const [block, setBlock] = useState(purgeBlock);
  useEffect(() => subscribePurgeBlock(setBlock), []);
  if (!block) return null;
  return (
    <ConfirmDialog
      title={tr("the-publication-was-not-revoked")}
      description={tr("purge-block-explains-with-reason", {
        title: block.title || tr("untitled"),
        reason: block.reason,
      })}
      confirmLabel={tr("delete-anyway")}
      danger
      onCancel={clearPurgeBlock}
      onConfirm={() => {
        const { noteId } = block;
        clearPurgeBlock();
        void purge(noteId, { force: true });
      }}
    />
  );
}
