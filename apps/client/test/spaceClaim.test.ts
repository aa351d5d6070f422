import { describe, expect, it } from "vitest";
import { otherSpaceHolders, spaceOpenElsewhere } from "../src/storage/spaceClaim";

const SPACE = "01HV0000000000000000000000";
const lock = (clientId: string, mode: LockMode = "shared", name = `mivo:space:${SPACE}`) =>
  ({ name, mode, clientId }) as LockInfo;
const locks = (held: LockInfo[], pending: LockInfo[] = []) => ({
  query: async () => ({ held, pending }),
});

describe("whether another page has a space open, before deleting it", () => {
  it.each([
    ["no page holds it", [], false, false],
    ["another page holds it", [lock("b")], false, true],
    ["only this page holds it", [lock("a")], true, false],
    ["this page and another hold it", [lock("a"), lock("b")], true, true],
    ["this page, its sole hold turning shared", [lock("a", "exclusive"), lock("a")], true, false],
    ["another space is held elsewhere", [lock("b", "shared", "mivo:space:other")], false, false],
  ])("%s", async (_case, held, openHere, elsewhere) => {
    expect(await spaceOpenElsewhere(SPACE, openHere, locks(held))).toBe(elsewhere);
  });

  it("counts a page still waiting for its hold", async () => {
    expect(await spaceOpenElsewhere(SPACE, true, locks([lock("a")], [lock("b")]))).toBe(true);
  });

  it.each([
    ["no locks", null],
    ["a query that fails", { query: () => Promise.reject(new Error("denied")) }],
  ])("cannot tell with %s, and says no, but not that no page holds it", async (_case, given) => {
    expect(await spaceOpenElsewhere(SPACE, false, given)).toBe(false);
    // A deletion waits for a connection only when the browser told that no page holds the space.
    expect(await otherSpaceHolders(SPACE, false, given)).toBe("unknown");
    expect(await otherSpaceHolders(SPACE, false, locks([]))).toBe("none");
  });
});
