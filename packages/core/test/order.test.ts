import { describe, expect, it } from "vitest";
import { byOrder, ORDER_STEP, orderAtEnd, orderBetween } from "@mivo/core";

describe("order keys", () => {
  it.each([
    [null, null, 0],
    [null, 0, -1024],
    [5, null, 1029],
    [1, 2, 1.5],
  ] as const)("orderBetween(%s, %s) = %s", (a, b, want) => {
    expect(orderBetween(a, b)).toBe(want);
  });

  it("orderAtEnd", () => {
    expect(orderAtEnd([])).toBe(0);
    expect(orderAtEnd([{ order: -3 }, { order: 7 }])).toBe(1031);
    expect(ORDER_STEP).toBe(1024);
  });

  it("byOrder falls back to ids and is stable under shuffles", () => {
    const items = [
      { id: "B", order: 1 },
      { id: "A", order: 1 },
      { id: "C", order: -2 },
      { id: "D", order: 1.5 },
    ];
    const want = ["C", "A", "B", "D"];
    for (let i = 0; i < 20; i++) {
      const shuffled = [...items].sort(() => Math.random() - 0.5);
      expect(shuffled.sort(byOrder).map((x) => x.id)).toEqual(want);
    }
  });
});
