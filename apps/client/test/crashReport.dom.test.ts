import { afterEach, describe, expect, it, vi } from "vitest";
import { crashReport, lastCrash, rememberCrash } from "../src/panels/crashLog";

afterEach(() => localStorage.clear());

function errorWith(message: string, frames: string[]): Error {
  const error = new Error(message);
  error.stack = [`Error: ${message}`, ...frames].join("\n");
  return error;
}

describe("crashReport", () => {
  const BASE64 = "QUJD".repeat(250);
  it.each<[string, unknown, boolean, (report: string) => void]>([
    [
      "1,000 base64 characters become one ellipsis",
      new Error(`key ${BASE64} end`),
      true,
      (r) => expect(r.split("\n")[0]).toBe("Error: key … end"),
    ],
    [
      "query strings leave frames and the message",
      errorWith("GET https://x.test/a?q=secret failed", [
        "  at load (https://x.test/app.js?v=1&token=abc:10:5)",
      ]),
      true,
      (r) => {
        expect(r).toBe("Error: GET https://x.test/a failed\nat load (https://x.test/app.js:10:5)");
      },
    ],
    [
      "a token value goes from every line",
      errorWith("bad token=abc123 given", ["at f (ws://h/sync#token=zz9)"]),
      true,
      (r) => {
        expect(r).not.toMatch(/abc123|zz9/);
        expect(r).toContain("token=…");
      },
    ],
    [
      "the message is cut to 300 characters",
      new Error("word ".repeat(200)),
      true,
      (r) => expect(r.split("\n")[0]).toHaveLength(300),
    ],
    [
      "at most 12 frames",
      errorWith(
        "x",
        Array.from({ length: 20 }, (_, i) => `at f${i} (a.js:1:${i})`),
      ),
      true,
      (r) => expect(r.split("\n")).toHaveLength(13),
    ],
    [
      "an encrypted space keeps only the error's name",
      errorWith("note text: my secret diary\nsecond line of it", ["at f (a.js:1:2)"]),
      false,
      (r) => expect(r).toBe("Error\nat f (a.js:1:2)"),
    ],
    [
      "a thrown text of an encrypted space is not kept",
      "my secret diary",
      false,
      (r) => expect(r).toBe("string"),
    ],
  ])("%s", (_name, thrown, keep, check) => {
    check(crashReport(thrown, keep));
  });

  it("drops the message by itself once the open space has an envelope", () => {
    localStorage.setItem(
      "mivo:spaceKeys",
      JSON.stringify({ default: { v: 2, vault: { iv: "aXY=", wrapped: "dw==" }, nameSalt: "n" } }),
    );
    expect(crashReport(new TypeError("groceries: milk")).split("\n")[0]).toBe("TypeError");
  });

  it("drops the message of an encrypted page while another window made a plain space active", async () => {
    const [locked, plain] = ["01HV0000000000000000000000", "01HV0000000000000000000001"];
    const spaces = [locked, plain].map((id) => ({ id, name: id, added: "t" }));
    localStorage.setItem("mivo:spaces", JSON.stringify(spaces));
    localStorage.setItem("mivo:activeSpace", locked);
    localStorage.setItem(
      "mivo:spaceKeys",
      JSON.stringify({ [locked]: { v: 2, vault: { iv: "aXY=", wrapped: "dw==" }, nameSalt: "n" } }),
    );
    vi.resetModules();
    const page = await import("../src/panels/crashLog");
    localStorage.setItem("mivo:activeSpace", plain);
    expect(page.crashReport(new TypeError("groceries: milk")).split("\n")[0]).toBe("TypeError");
  });

  it("stores at most 4,000 characters with the time line", () => {
    rememberCrash(
      errorWith(
        "x",
        Array.from({ length: 12 }, () => "at " + "a b ".repeat(300)),
      ),
    );
    expect(lastCrash()).toHaveLength(4_000);
  });
});
