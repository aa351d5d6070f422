import { describe, expect, it } from "vitest";
import { commitHandOver } from "../src/ui/commitHandOver";

describe("a hand-over between components of one commit", () => {
  it("goes to the first taker it fits, once", () => {
    const handOver = commitHandOver<{ noteId: string }>();
    handOver.give({ noteId: "a" });
    expect(handOver.take((v) => v.noteId === "b")).toBeNull();
    expect(handOver.take((v) => v.noteId === "a")).toEqual({ noteId: "a" });
    expect(handOver.take(() => true)).toBeNull();
  });

  it("is gone once the commit is done, so a later opening starts afresh", async () => {
    const handOver = commitHandOver<string>();
    handOver.give("place");
    await Promise.resolve();
    expect(handOver.take(() => true)).toBeNull();
  });
});
