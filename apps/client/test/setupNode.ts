// The page always has its window's session storage; Node tests get a fresh one for each test.
import { beforeEach } from "vitest";
import { MemoryStorage } from "./fixtures/memoryStorage";

beforeEach(() => {
  Object.defineProperty(globalThis, "sessionStorage", {
    value: new MemoryStorage(),
    configurable: true,
  });
});
