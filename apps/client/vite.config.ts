import { readFileSync } from "node:fs";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { RECORDS_DB, warmStorage } from "./src/storage/warmStorage";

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
const PAGE_MODULE = "/src/wiring/PageRoot.tsx";
const preloadPage: Plugin = {
  name: "mivo-preload-page",
  transformIndexHtml: {
    order: "post",
    handler: (html, context) => {
      // The dev server serves modules one by one: there is no chunk to name.
      if (!context.bundle) return html;
      const page = Object.values(context.bundle).find(
        (chunk) =>
          chunk.type === "chunk" &&
          chunk.isDynamicEntry &&
          chunk.facadeModuleId?.endsWith(PAGE_MODULE),
      );
      if (!page) throw new Error(`mivo-preload-page: no chunk is loaded from ${PAGE_MODULE}`);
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

// Storage is woken before the page's code has loaded (see warmStorage).
const warmStorageFirst: Plugin = {
  name: "mivo-warm-storage",
  transformIndexHtml: () => [
    {
      tag: "script",
      children: `(${warmStorage.toString()})(${JSON.stringify(RECORDS_DB)})`,
      injectTo: "head",
    },
  ],
};

// The account service and the release manifests are build settings: https, or plain http only to
// this machine (the fakes of the tests).
function serviceAddress(name: string, fallback: string): string {
  const value = process.env[name] ?? fallback;
  const url = new URL(value.replace("{{target}}", "target"));
  const loopback = ["localhost", "127.0.0.1", "[::1]"].includes(url.hostname);
  if (url.protocol !== "https:" && !(url.protocol === "http:" && loopback))
    throw new Error(`${name} must be https (or http to a loopback host): ${value}`);
  return value;
}
const cloudServer = serviceAddress("MIVO_CLOUD_SERVER_URL", "https://cloud.mivo.app");
// "{{target}}" stands for the platform, as in the host's updater configuration.
const updateEndpoint = serviceAddress(
  "MIVO_UPDATE_ENDPOINT",
  appConfig.plugins?.updater?.endpoints?.[0] ?? "",
);
if (!updateEndpoint.includes("{{target}}"))
  throw new Error(`MIVO_UPDATE_ENDPOINT must hold {{target}}: ${updateEndpoint}`);

export default defineConfig({
  plugins: [react(), warmStorageFirst, renderBlockingEntry, preloadPage],
  base: "./",
  define: {
    __APP_VERSION__: JSON.stringify(appConfig.version),
    __CLOUD_SERVER_URL__: JSON.stringify(cloudServer),
    __UPDATE_ENDPOINT__: JSON.stringify(updateEndpoint),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
  },
});
