import { BackupReminder } from "../backup/BackupReminder";
import { CloudSessionBar } from "../panels/CloudScreens";
import { PurgeBlockDialog } from "../panels/PurgeBlockDialog";
import { GlobalSearch } from "../panels/search/GlobalSearch";
import { TemplateChooser } from "../panels/TemplateChooser";
import { WikiLinkChooser } from "../panels/WikiLinkChooser";
import { DailyReminderDialog } from "../panels/reminder";
import { PublishDialog, SettingsDialog, VersionsDialog } from "./lazyViews";
import { shellServices } from "./shellServices";
import { DialogSlot } from "./slots";
import type { ShellModel } from "./useShell";

/** The dialogs that open over either layout. */
export function ShellOverlays({ shell }: { shell: ShellModel }) {
  const { state, set, note } = shell;
  const { purgeNoteCompletely } = shellServices.use();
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
        <TemplateChooser
          onChoose={shell.insertTemplate}
          onClose={() => set({ templateChooserOpen: false })}
        />
      )}
      {state.wikiChoice && (
        <WikiLinkChooser
          target={state.wikiChoice.target}
          ids={state.wikiChoice.ids}
          onChoose={shell.selectNote}
          onClose={() => set({ wikiChoice: null })}
        />
      )}
      {state.globalSearch && (
        <GlobalSearch
          initialQuery={state.globalSearch.query}
          onClose={() => set({ globalSearch: null })}
          onOpenNote={shell.selectNote}
          onOpenTask={shell.openTaskContext}
          onOpenProject={(taskFocusId) => {
            set({ taskShelf: null, taskFocusId });
            shell.changeMainView("tasks");
            shell.showPanel("tasks");
          }}
          onOpenTag={(path) => {
            set({ noteFilter: { kind: "tag", path } });
            shell.changeMainView("note");
            shell.showPanel("tags");
          }}
          onOpenCanvas={(canvasId) => {
            set({ canvasId });
            shell.changeMainView("canvas");
          }}
          canvasesEnabled={!shell.hiddenViews.includes("canvas")}
        />
      )}
      {state.dailyReminderOpen && <DailyReminderDialog onClose={shell.dismissDailyReminder} />}
      <PurgeBlockDialog purge={purgeNoteCompletely} />
      {/* Also tells a portable build that the workspace opened (it then drops the old executable). */}
      <BackupReminder />
      <CloudSessionBar />
    </>
  );
}
