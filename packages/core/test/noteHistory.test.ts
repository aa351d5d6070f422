import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { encodeSnapshot, textAtSnapshot, toBase64 } from "@mivo/core";

function body(): { doc: Y.Doc; md: Y.Text } {
  const doc = new Y.Doc({ gc: false });
  return { doc, md: doc.getText("md") };
}

describe("snapshots of a note body", () => {
  it("rebuilds the text at each mark after later edits and deletions", () => {
    const { doc, md } = body();
    md.insert(0, "# Title\nfirst");
    const first = encodeSnapshot(doc);
    md.delete(8, 5);
    md.insert(8, "second");
    const second = encodeSnapshot(doc);
    md.delete(0, md.length);
    expect(textAtSnapshot(doc, first)).toBe("# Title\nfirst");
    expect(textAtSnapshot(doc, second)).toBe("# Title\nsecond");
    expect(md.toString()).toBe("");
  });

  it("is standard base64 of the version 1 snapshot encoding", () => {
    const { doc, md } = body();
    md.insert(0, "x");
    expect(encodeSnapshot(doc)).toBe(toBase64(Y.encodeSnapshot(Y.snapshot(doc))));
    expect(encodeSnapshot(doc)).toMatch(/^[A-Za-z0-9+/]+=*$/);
  });

  it.each([
    ["not base64", "%%%"],
    ["a state this body does not hold", null],
  ])("refuses %s", (_, given) => {
    const { doc, md } = body();
    md.insert(0, "kept");
    const other = body();
    other.md.insert(0, "elsewhere");
    const snapshot = given ?? encodeSnapshot(other.doc);
    expect(() => textAtSnapshot(doc, snapshot)).toThrow();
    expect(md.toString()).toBe("kept");
  });
});
