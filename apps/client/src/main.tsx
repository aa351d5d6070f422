import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { applyDesktopShellClass, installDesktopWindowDragging } from "./host/environment";
import { tr } from "./i18n";
import { installEmDashInFields } from "./ui/emDash";
import { applyTheme, readTheme } from "./ui/theme";
import "./ui/theme.css";

// Before the first paint, so the header never jumps and a dark installation never flashes light.
applyDesktopShellClass();
installDesktopWindowDragging();
installEmDashInFields();
applyTheme(readTheme());

const root = document.getElementById("root");
if (!root) throw new Error(tr("root-element-not-found"));
createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
