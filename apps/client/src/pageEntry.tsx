import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { loadCloudSession } from "./cloud/pageCloud";
import { applyDesktopShellClass, installDesktopWindowDragging } from "./host/environment";
import { installNativeInsets } from "./host/nativeInsets";
import { tr } from "./i18n";
import { CrashBoundary } from "./panels/CrashBoundary";
import { installCrashLog } from "./panels/crashLog";
import { installEmDashInFields } from "./ui/emDash";
import { installKeyboardViewport } from "./ui/keyboardViewport";
import { followRestoredSettings } from "./hooks/durableSettings";
import { recoverInstallation } from "./storage/installationRecovery";
import { markStart } from "./storage/startMarks";
import { installMenuSlide } from "./ui/menuSlide";
import { applyTheme, readTheme } from "./ui/theme";

/**
 * What the page installs before the first paint, in order. The crash log comes first so that a
 * failure in any later step is recorded; the theme comes last so a dark page never shows light.
 */
export const ENTRY_STEPS: readonly (readonly [string, () => unknown])[] = [
  ["crash log", installCrashLog],
  ["shell marker", applyDesktopShellClass],
  ["window dragging", installDesktopWindowDragging],
  ["native insets", installNativeInsets],
  ["keyboard viewport", installKeyboardViewport],
  ["menu slide", installMenuSlide],
  ["em dash", installEmDashInFields],
  ["theme", () => applyTheme(readTheme())],
];

/** Runs the entry: every install, then the page inside the crash boundary on `#root`. */
export function startPage(): void {
  // Each install lasts for the life of the page; their removals are not kept.
  for (const [, install] of ENTRY_STEPS) install();
  const root = document.getElementById("root");
  if (!root) throw new Error(tr("root-element-not-found"));
  // The installation's records are mended before the page binds to its space, which it does
  // once, when the page's modules load; the account's token is opened before the gates read it.
  markStart("entry");
  void recoverInstallation()
    .then(followRestoredSettings)
    .catch(() => {})
    .then(() => loadCloudSession())
    .catch(() => {})
    .then(() => {
      markStart("mended");
      return import("./wiring/PageRoot");
    })
    .then(({ PageRoot }) => {
      markStart("page");
      createRoot(root).render(
        <StrictMode>
          <CrashBoundary>
            <PageRoot />
          </CrashBoundary>
        </StrictMode>,
      );
    });
}
