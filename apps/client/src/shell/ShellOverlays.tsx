import { purgeNoteCompletely } from "../storage/pageSession";
import { PurgeBlockDialog } from "../panels/PurgeBlockDialog";
import { GlobalSearch } from "../panels/search/GlobalSearch";
import { TemplateChooser } from "../panels/TemplateChooser";
import { WikiLinkChooser } from "../panels/WikiLinkChooser";
import { DialogSlot } from "./slots";
import type { ShellModel } from "./useShell";

/** The dialogs that open over either layout. */
export function ShellOverlays({ shell }: { shell: ShellModel }) {
  const { state, set, note } = shell;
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
      {state.dailyReminderOpen && (
        <DialogSlot name="DailyReminder" onClose={() => set({ dailyReminderOpen: false })} />
      )}
      <PurgeBlockDialog purge={purgeNoteCompletely} />
    </>
  );
}
