import { describe, expect, it } from "vitest";
import { fromBase64, toBase64 } from "@mivo/core";

describe("base64", () => {
  it.each([0, 1, 2, 3, 4, 32_767, 32_768, 32_769, 200_000])(
    "round-trips %d bytes as standard base64",
    (length) => {
      const bytes = new Uint8Array(length).map((_, i) => (i * 131 + 7) & 0xff);
      const text = toBase64(bytes);
      expect(text).toBe(Buffer.from(bytes).toString("base64"));
      expect(Buffer.from(fromBase64(text)).equals(bytes)).toBe(true);
    },
  );

  it("encodes bytes that need plus, slash and padding", () => {
    expect(toBase64(new Uint8Array([0xfb, 0xff]))).toBe("+/8=");
    expect(fromBase64("+/8=")).toEqual(new Uint8Array([0xfb, 0xff]));
  });

  it.each([
    ["unpadded", "YQ"],
    ["length not a multiple of four", "YWJjZ"],
    ["padding in the middle", "YQ==YQ=="],
    ["three padding signs", "Y==="],
    ["padding only", "===="],
    ["url-safe alphabet", "-_8="],
    ["white space", "YW Jj"],
    ["line break", "YWJj\nZGVm"],
    ["stray bits before ==", "YR=="],
    ["stray bits before =", "YWJ="],
  ])("rejects %s", (_, text) => {
    expect(() => fromBase64(text)).toThrow(/invalid base64/);
  });

  it("decodes a text of several megabytes (a whole backup)", () => {
    const bytes = new Uint8Array(4_000_000).map((_, i) => (i * 7) & 0xff);
    const text = Buffer.from(bytes).toString("base64");
    expect(toBase64(bytes)).toBe(text);
    expect(Buffer.from(fromBase64(text)).equals(bytes)).toBe(true);
  });

  it("rejects a value that is not text", () => {
    expect(() => fromBase64(42 as unknown as string)).toThrow(/invalid base64: number/);
  });
});
