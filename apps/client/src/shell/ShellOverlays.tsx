import { BackupReminder } from "../backup/BackupReminder";
import { purgeNoteCompletely } from "../storage/pageSession";
import { PurgeBlockDialog } from "../panels/PurgeBlockDialog";
import { SettingsDialog } from "../panels/settings/SettingsDialog";
import { VersionsDialog } from "../panels/versions/VersionsDialog";
import { DailyReminderDialog } from "../panels/reminder";
import { PublishDialog } from "../publish/PublishDialog";
import { DialogSlot } from "./slots";
import type { ShellModel } from "./useShell";

/** The dialogs that open over either layout. */
export function ShellOverlays({ shell }: { shell: ShellModel }) {
  const { state, set, note } = shell;
  return (
    <>
      {state.settingsOpen && (
        <SettingsDialog
          section={state.settingsSection}
          onSection={(settingsSection) => set({ settingsSection })}
          onClose={() => set({ settingsOpen: false })}
        />
      )}
      {state.versionsOpen && note && (
        <VersionsDialog noteId={note.id} onClose={() => set({ versionsOpen: false })} />
      )}
      {state.publishOpen && note && (
        <PublishDialog
          note={note}
          onClose={() => set({ publishOpen: false })}
          remoteState={shell.publicationRemote}
          onRemoteState={shell.setPublicationRemote}
        />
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
      {state.dailyReminderOpen && <DailyReminderDialog onClose={shell.dismissDailyReminder} />}
      <PurgeBlockDialog purge={purgeNoteCompletely} />
      {/* Also tells a portable build that the workspace opened (it then drops the old executable). */}
      <BackupReminder />
    </>
  );
}
