import { useEffect, useState } from "react";
import { useLayoutClass } from "./hooks/layout";
import { useAppLock } from "./hooks/useAppLock";
import { useStartup, type StartupState } from "./hooks/useStartup";
import { useRestoreProgress } from "./backup/restoreProgress";
import { useStorageFailure } from "./hooks/useStorageFailure";
import { tr } from "./i18n";
import { useLanguage } from "./i18n/useLanguage";
import { AppLockScreen } from "./panels/AppLockScreen";
import {
  CloudFirstRunScreen,
  CloudKeysUnavailableScreen,
  CloudUnlockScreen,
} from "./panels/CloudScreens";
import { CrashMessage } from "./panels/CrashMessage";
import { forgetCrash, lastCrash } from "./panels/crashLog";
import { FirstRunScreen } from "./panels/FirstRunScreen";
import { LocalFirstRunScreen } from "./panels/LocalFirstRunScreen";
import { catchTypedAhead } from "./editor/typedAhead";
import { NoteWindow } from "./panels/NoteWindow";
import { StartingNotes } from "./panels/notes/startRows";
import { RestoreProgressScreen } from "./panels/RestoreProgressScreen";
import { StartupError } from "./panels/StartupError";
import { StorageFailureOverlay } from "./panels/StorageFailureOverlay";
import { UnlockScreen } from "./panels/UnlockScreen";
import { VaultUnlockScreen } from "./panels/VaultUnlockScreen";
import { standaloneNoteId } from "./host/noteWindows";
import { setWindowTitle } from "./host/window";
import { DesktopLayout } from "./shell/DesktopLayout";
import { NarrowLayout } from "./shell/NarrowLayout";
import { useNoteWindowSession } from "./shell/useNoteWindowSession";
import { useMobileKeyboard, useTouchScale } from "./shell/useMobileKeyboard";
import { useShell } from "./shell/useShell";
import { SPACE_ID } from "./storage/persistence";
import { preloadLazyViews } from "./ui/lazyView";

/** The full screens `App` chooses between, in their order of precedence. */
export type ScreenKind =
  | "error"
  | "window-loading"
  | "local-setup"
  | "setup"
  | "cloud-locked"
  | "cloud-signin"
  | "cloud-keys-unavailable"
  | "vault-locked"
  | "locked"
  | "loading"
  | "pin"
  | "crash"
  | "note-window"
  | "shell";

/** The one screen that stands: the first whose condition holds. */
export function chooseScreen(input: {
  startup: StartupState["status"];
  windowLoading: boolean;
  pinLocked: boolean;
  crash: boolean;
  noteWindow: boolean;
}): ScreenKind {
  const { startup } = input;
  if (startup === "error") return "error";
  if (input.windowLoading) return "window-loading";
  if (startup !== "ready" && startup !== "loading") return startup;
  if (startup === "loading") return "loading";
  if (input.pinLocked) return "pin";
  if (input.crash) return "crash";
  if (input.noteWindow) return "note-window";
  return "shell";
}

function Boot() {
  return <div className="boot">{tr("loading")}</div>;
}

/** The root of every window: the screen that stands, and the navigation the shell shares. */
export function App() {
  useLanguage();
  const layout = useLayoutClass();
  const narrow = layout !== "expanded";
  const [noteWindow] = useState(() => {
    const id = standaloneNoteId();
    // What is typed while this window says "Loading…" is for its note.
    if (id !== null) catchTypedAhead(id, { early: true, shown: false });
    return id;
  });
  // The note the floating window shows: its own note at first, then wherever its links lead.
  const [windowNoteId, setWindowNoteId] = useState(noteWindow);
  const session = useNoteWindowSession(SPACE_ID);
  const handedOver = session === "ready";
  const startup = useStartup(handedOver ? 1 : 0, handedOver);
  const ready = startup.status === "ready";
  const lock = useAppLock(ready);
  const failure = useStorageFailure();
  const keyboardOpen = useMobileKeyboard(narrow);
  useTouchScale(layout);
  const shell = useShell({
    ready,
    pinLocked: lock.locked,
    narrow,
    failure,
    noteWindow: noteWindow !== null,
    windowNoteId,
  });
  const [crash, setCrash] = useState(lastCrash);
  const restoring = useRestoreProgress();

  const screen = chooseScreen({
    startup: startup.status,
    windowLoading: session === "loading",
    pinLocked: lock.locked,
    crash: crash !== null,
    noteWindow: noteWindow !== null,
  });
  // A note window's title is its note's: a lock over the note must cover the title bar as well.
  const titleCovered =
    noteWindow !== null &&
    screen !== "note-window" &&
    screen !== "loading" &&
    screen !== "window-loading";
  const drawn = screen === "shell" || screen === "note-window";
  useEffect(() => {
    if (drawn) preloadLazyViews();
  }, [drawn]);
  useEffect(() => {
    if (!titleCovered) return;
    document.title = "Mivo";
    setWindowTitle("Mivo").catch(() => {});
  }, [titleCovered]);

  // A restore applied at start runs behind whatever screen let the start go on (the password, the
  // loading screen): show how far it has got instead.
  if (restoring && !ready && screen !== "error") {
    return <RestoreProgressScreen done={restoring.done} total={restoring.total} />;
  }
  switch (screen) {
    case "error":
      return startup.status === "error" ? (
        <StartupError message={startup.message} kind={startup.kind} />
      ) : null;
    case "window-loading":
      return <Boot />;
    case "loading":
      // Last time's rows only where the list will stand, and never ahead of the PIN.
      if (noteWindow !== null || lock.locked || shell.effectiveView !== "note") return <Boot />;
      if (!narrow) {
        return shell.hiddenPanels.has("notes") ? (
          <Boot />
        ) : (
          <StartingNotes
            layout="wide"
            tagsShown={!shell.hiddenPanels.has("tags")}
            tasksShown={!shell.hiddenPanels.has("tasks")}
          />
        );
      }
      // On a phone the list is the first screen only with no note open and nothing over it.
      return layout === "compact" &&
        shell.state.noteId === null &&
        shell.state.taskShelf === null &&
        shell.state.tab !== "tags" ? (
        <StartingNotes layout="phone" hiddenViews={shell.hiddenViews} />
      ) : (
        <Boot />
      );
    case "local-setup":
      if (startup.status !== "local-setup") return null;
      return shell.state.localOnly ? (
        <LocalFirstRunScreen onComplete={startup.completed} />
      ) : (
        <CloudFirstRunScreen
          onLocal={() => shell.set({ localOnly: true })}
          onComplete={startup.completed}
        />
      );
    case "setup":
      return startup.status === "setup" ? <FirstRunScreen onComplete={startup.completed} /> : null;
    case "cloud-locked":
      return startup.status === "cloud-locked" ? (
        <CloudUnlockScreen onUnlocked={startup.unlocked} />
      ) : null;
    case "cloud-signin":
      // Spaces an account sealed open only by it: a start on this device alone would lead nowhere.
      return startup.status === "cloud-signin" ? (
        <CloudFirstRunScreen onComplete={startup.unlocked} />
      ) : null;
    case "cloud-keys-unavailable":
      return startup.status === "cloud-keys-unavailable" ? (
        <CloudKeysUnavailableScreen onRetry={startup.retry} />
      ) : null;
    case "vault-locked":
      return startup.status === "vault-locked" ? (
        <VaultUnlockScreen onUnlocked={startup.unlocked} />
      ) : null;
    case "locked":
      return startup.status === "locked" ? <UnlockScreen onUnlocked={startup.unlocked} /> : null;
    case "pin":
      return <AppLockScreen onUnlocked={lock.unlock} />;
    case "crash":
      return (
        <CrashMessage
          text={crash ?? ""}
          onDismiss={() => {
            forgetCrash();
            setCrash(null);
          }}
        />
      );
    case "note-window":
      return (
        <>
          {windowNoteId !== null && (
            <NoteWindow noteId={windowNoteId} onShowNote={setWindowNoteId} />
          )}
          {failure && <StorageFailureOverlay failure={failure} />}
        </>
      );
    case "shell":
      return (
        <>
          {layout !== "expanded" ? (
            <NarrowLayout
              shell={shell}
              layout={layout}
              keyboardOpen={keyboardOpen}
              inert={failure !== null}
            />
          ) : (
            <DesktopLayout shell={shell} inert={failure !== null} />
          )}
          {failure && <StorageFailureOverlay failure={failure} />}
        </>
      );
  }
}
