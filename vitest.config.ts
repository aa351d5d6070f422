import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Two layers: pure logic and storage run in Node; components and hooks in happy-dom (*.dom.test.tsx).
export default defineConfig({
  test: {
    // Generous: a loaded two-core machine is slow, and time limits here guard hangs, not speed.
    testTimeout: 30_000,
    hookTimeout: 30_000,
    // One worker per core: the default keeps a core back for the main process, which sits idle
    // once files are transformed, so on two cores the tests ran one file at a time.
    maxWorkers: availableParallelism(),
    projects: [
      {
        extends: true,
        test: {
          name: "node",
          environment: "node",
          include: [
            "packages/*/test/**/*.test.ts",
            "apps/client/test/**/*.test.ts",
            "tools/*/test/**/*.test.ts",
          ],
          exclude: ["**/*.dom.test.*", "**/node_modules/**"],
          setupFiles: ["apps/client/test/setupNode.ts"],
        },
      },
      {
        extends: true,
        plugins: [react()],
        test: {
          name: "dom",
          environment: "happy-dom",
          include: ["apps/client/test/**/*.dom.test.{ts,tsx}"],
          setupFiles: ["apps/client/test/setupDom.ts"],
        },
      },
    ],
  },
});
