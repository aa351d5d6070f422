// The board harness, served on the test server's origin (see harnessRoute).
import { harnessRoute } from "./buildPageScript";
import type { BoardHarness } from "./fixtures/board/boardHarness";

export type { BoardHarness };

declare global {
  interface Window {
    boardHarness: BoardHarness;
  }
}

export const BOARD_HARNESS_PATH = "/__board-harness.html";

/** Serves the harness page at `BOARD_HARNESS_PATH`. */
export const routeBoardHarness = harnessRoute(
  new URL("./fixtures/board/boardHarness.ts", import.meta.url),
  "MivoBoardHarness",
  BOARD_HARNESS_PATH,
);
