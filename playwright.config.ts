import { defineConfig } from "@playwright/test";

const port = Number(process.env.MIVO_E2E_PORT ?? "4681");

// Debian's Chromium only: browsers are never downloaded.
export default defineConfig({
  testDir: "e2e",
  timeout: 60_000,
  // A bound, not a pace: on a busy two-core machine a reload or a restore can take longer than 5 s.
  expect: { timeout: 15_000 },
  retries: 0,
  workers: 2,
  use: {
    baseURL: `http://127.0.0.1:${port}/`,
    launchOptions: {
      executablePath: process.env.MIVO_CHROMIUM ?? "/usr/bin/chromium",
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    },
  },
  webServer: [
    {
      command: `node scripts/serve.mjs --root apps/client/dist --port ${port}`,
      url: `http://127.0.0.1:${port}/`,
      reuseExistingServer: false,
      timeout: 20_000,
    },
    {
      // The editor's test-only page, built apart from the product.
      command: `npx vite build -c e2e/fixtures/editor/vite.config.ts && node scripts/serve.mjs --root e2e/fixtures/editor/dist --port ${port + 1}`,
      url: `http://127.0.0.1:${port + 1}/`,
      reuseExistingServer: false,
      timeout: 120_000,
    },
    {
      // The notes list's test-only page, built apart from the product.
      command: `npx vite build -c e2e/fixtures/lists/vite.config.ts && node scripts/serve.mjs --root e2e/fixtures/lists/dist --port ${port + 2}`,
      url: `http://127.0.0.1:${port + 2}/`,
      reuseExistingServer: false,
      timeout: 120_000,
    },
  ],
});
