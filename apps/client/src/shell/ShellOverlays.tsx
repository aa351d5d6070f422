import { useEffect } from "react";
import { confirmPortableStart } from "../host";
import { purgeNoteCompletely } from "../storage/pageSession";
import { PurgeBlockDialog } from "../panels/PurgeBlockDialog";
import { DialogSlot } from "./slots";
import type { ShellModel } from "./useShell";

/** The dialogs that open over either layout. */
export function ShellOverlays({ shell }: { shell: ShellModel }) {
  const { state, set, note } = shell;
  // A portable build keeps its previous executable until a workspace has opened after an update.
  useEffect(() => void confirmPortableStart(), []);
  return (
    <>
      {state.settingsOpen && (
        <DialogSlot name="SettingsDialog" onClose={() => set({ settingsOpen: false })} />
      )}
      {state.versionsOpen && note && (
        <DialogSlot name="VersionsDialog" onClose={() => set({ versionsOpen: false })} />
      )}
      {state.publishOpen && note && (
        <DialogSlot name="PublishDialog" onClose={() => set({ publishOpen: false })} />
      )}
      {state.templateChooserOpen && note && (
        <DialogSlot name="TemplateChooser" onClose={() => set({ templateChooserOpen: false })} />
      )}
      {state.wikiChoice && (
        <DialogSlot name="WikiLinkChooser" onClose={() => set({ wikiChoice: null })} />
      )}
      {state.globalSearch && (
        <DialogSlot name="GlobalSearch" onClose={() => set({ globalSearch: null })} />
      )}
      {state.dailyReminderOpen && (
        <DialogSlot name="DailyReminder" onClose={() => set({ dailyReminderOpen: false })} />
      )}
      <PurgeBlockDialog purge={purgeNoteCompletely} />
    </>
  );
}
