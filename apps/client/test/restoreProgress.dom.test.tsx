import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { reportRestoreProgress, useRestoreProgress } from "../src/backup/restoreProgress";
import { RestoreProgressScreen } from "../src/panels/RestoreProgressScreen";

// Reports come as the page's do, each after a write settles, not batched by a test's act().
const scope = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
const acting = scope.IS_REACT_ACT_ENVIRONMENT;
beforeAll(() => void (scope.IS_REACT_ACT_ENVIRONMENT = false));
afterAll(() => void (scope.IS_REACT_ACT_ENVIRONMENT = acting));
afterEach(cleanup);

const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

it("draws the restore's screen once a frame, with the latest count of bodies written", async () => {
  const drawn: string[] = [];
  function Shown() {
    const progress = useRestoreProgress();
    if (!progress) return null;
    drawn.push(`${progress.done}/${progress.total}`);
    return <RestoreProgressScreen {...progress} />;
  }
  render(<Shown />);
  const written = async (from: number, to: number) => {
    for (let done = from; done <= to; done++) {
      reportRestoreProgress(done, 3000);
      await Promise.resolve();
    }
    await frame();
  };
  await written(0, 1200);
  expect(screen.getByRole("status").textContent).toContain("1,200 / 3,000");
  await written(2999, 3000);
  expect(screen.getByRole("status").textContent).toContain("3,000 / 3,000");
  expect(screen.getByRole("progressbar").getAttribute("value")).toBe("3000");
  expect(drawn).toEqual(["1200/3000", "3000/3000"]);
});
