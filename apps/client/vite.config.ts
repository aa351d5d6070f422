import { existsSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The version comes from the built-in configuration the desktop host is built from.
function appVersion(): string {
  const config = fileURLToPath(new URL("../../desktop/config/app.json", import.meta.url));
  const source = existsSync(config)
    ? config
    : fileURLToPath(new URL("./package.json", import.meta.url));
  const version: unknown = JSON.parse(readFileSync(source, "utf8")).version;
  if (typeof version !== "string") throw new Error(`no version in ${source}`);
  return version;
}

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
    __APP_VERSION__: JSON.stringify(appVersion()),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
  },
});
