import { readFileSync } from "node:fs";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The version has one source: the desktop host's built-in configuration.
const appConfig = JSON.parse(
  readFileSync(new URL("../../desktop/config/app.json", import.meta.url), "utf8"),
) as { version: string; plugins?: { updater?: { endpoints?: string[] } } };

// The entry applies the stored theme; until it has run, the engine must not paint a frame (a dark
// installation would flash light).
const renderBlockingEntry: Plugin = {
  name: "mivo-render-blocking-entry",
  transformIndexHtml: {
    order: "post",
    handler: (html) =>
      html.replace(/<script type="module"/g, '<script type="module" blocking="render"'),
  },
};

export default defineConfig({
  plugins: [react(), renderBlockingEntry],
  base: "./",
  define: {
    __APP_VERSION__: JSON.stringify(appConfig.version),
    __UPDATE_ENDPOINT__: JSON.stringify(appConfig.plugins?.updater?.endpoints?.[0] ?? ""),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
  },
});
