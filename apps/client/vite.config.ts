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

// The entry mends the installation's records before it loads the page's modules, which bind the
// open space when they run: they are fetched beside the entry, and run after it.
const preloadPage: Plugin = {
  name: "mivo-preload-page",
  transformIndexHtml: {
    order: "post",
    handler: (html, context) => {
      const page = Object.values(context.bundle ?? {}).find(
        (chunk) =>
          chunk.type === "chunk" &&
          chunk.isDynamicEntry &&
          chunk.facadeModuleId?.endsWith("/src/App.tsx"),
      );
      if (!page) return html;
      return {
        html,
        tags: [
          {
            tag: "link",
            attrs: { rel: "modulepreload", crossorigin: true, href: `./${page.fileName}` },
            injectTo: "head",
          },
        ],
      };
    },
  },
};

// The account service is a build setting: https, or plain http only to this machine (the fake).
const cloudServer = process.env.MIVO_CLOUD_SERVER_URL ?? "https://cloud.mivo.app";
{
  const url = new URL(cloudServer);
  const loopback = ["localhost", "127.0.0.1", "[::1]"].includes(url.hostname);
  if (url.protocol !== "https:" && !(url.protocol === "http:" && loopback))
    throw new Error(
      `MIVO_CLOUD_SERVER_URL must be https (or http to a loopback host): ${cloudServer}`,
    );
}

export default defineConfig({
  plugins: [react(), renderBlockingEntry, preloadPage],
  base: "./",
  define: {
    __APP_VERSION__: JSON.stringify(appConfig.version),
    __CLOUD_SERVER_URL__: JSON.stringify(cloudServer),
    __UPDATE_ENDPOINT__: JSON.stringify(appConfig.plugins?.updater?.endpoints?.[0] ?? ""),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
  },
});
