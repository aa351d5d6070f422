import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Two layers: pure logic and storage run in Node; components and hooks in happy-dom (*.dom.test.tsx).
export default defineConfig({
  test: {
    projects: [
      {
        test: {
          name: "node",
          environment: "node",
          include: [
            "packages/*/test/**/*.test.ts",
            "apps/client/test/**/*.test.ts",
            "tools/*/test/**/*.test.ts",
          ],
          exclude: ["**/*.dom.test.*", "**/node_modules/**"],
        },
      },
      {
        plugins: [react()],
        test: {
          name: "dom",
          environment: "happy-dom",
          include: ["apps/client/test/**/*.dom.test.{ts,tsx}"],
        },
      },
    ],
  },
});
