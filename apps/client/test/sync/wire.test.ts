import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { deflateRaw, inflateRaw } from "../../src/sync/deflate";
import { DEFLATED_V1, DEFLATED_V2, MAGIC, RAW, pack, unpack } from "../../src/sync/wire";

const frame = (format: number, body: number[] | Uint8Array) =>
  new Uint8Array([...MAGIC, format, ...body]);

/** A v1 full state of a note worn by many small edits. */
function wornDoc(edits: number): Y.Doc {
  const doc = new Y.Doc();
  const text = doc.getText("md");
  for (let i = 0; i < edits; i++) text.insert((i * 7) % (text.length + 1), `w${i % 10}`);
  return doc;
}

describe("payload frame", () => {
  it("packs the empty update raw and reads it back", async () => {
    const packed = await pack(new Uint8Array(0));
    expect(packed).toEqual(frame(RAW, []));
    expect(await unpack(packed)).toEqual(new Uint8Array(0));
  });

  it("tries encoding v2 only for a full state above 2,048 bytes", async () => {
    const doc = wornDoc(3000);
    const state = Y.encodeStateAsUpdate(doc);
    expect(state.length).toBeGreaterThan(2049);
    const cases: [string, Uint8Array, Y.Doc | undefined, boolean][] = [
      ["2,048 bytes with the document", state.subarray(0, 2048), doc, false],
      ["the full state with the document", state, doc, true],
      ["the full state without a document", state, undefined, false],
    ];
    for (const [what, update, document, v2] of cases) {
      const packed = await pack(update, document);
      expect(packed[4] === DEFLATED_V2, what).toBe(v2);
    }
    // The worn state compresses best in v2 and still unpacks to v1.
    const packed = await pack(state, doc);
    expect(packed[4]).toBe(DEFLATED_V2);
    expect(await unpack(packed)).toEqual(state);
  });

  it("captures v2 from the state passed, even when the document changes while compressing", async () => {
    const doc = wornDoc(3000);
    const state = Y.encodeStateAsUpdate(doc);
    const packing = pack(state, doc);
    doc.getText("md").insert(0, "later");
    const back = new Y.Doc();
    Y.applyUpdate(back, await unpack(await packing));
    expect(back.getText("md").toString()).toBe(wornDoc(3000).getText("md").toString());
  });

  it("keeps the earlier format on a tie", async () => {
    // Incompressible bytes: DEFLATE only adds its block header, so raw wins.
    const noise = crypto.getRandomValues(new Uint8Array(300));
    expect((await pack(noise))[4]).toBe(RAW);
    const text = new Uint8Array(600).fill(65);
    expect((await pack(text))[4]).toBe(DEFLATED_V1);
  });

  it("hands back what is not a readable frame", async () => {
    const deflated = await deflateRaw(new TextEncoder().encode("hello hello hello"));
    const cases: [string, Uint8Array][] = [
      ["the magic alone", new Uint8Array(MAGIC)],
      ["any four bytes", new Uint8Array([1, 2, 3, 4])],
      ["format 3", frame(3, [1, 2])],
      ["format 255", frame(255, [1, 2])],
      ["format 1, not DEFLATE", frame(DEFLATED_V1, [0xff, 0xff, 0xff])],
      ["format 1, truncated", frame(DEFLATED_V1, deflated.subarray(0, deflated.length - 2))],
      ["format 1, trailing junk", frame(DEFLATED_V1, [...deflated, 0x00, 0x01])],
      [
        "format 2, not a v2 update",
        frame(DEFLATED_V2, await deflateRaw(new Uint8Array([9, 9, 9]))),
      ],
    ];
    for (const [what, input] of cases) expect(await unpack(input), what).toEqual(input);
  });

  it("inflates a whole stream and refuses damage, truncation and trailing bytes", async () => {
    const plain = new TextEncoder().encode("a".repeat(1000));
    const deflated = await deflateRaw(plain);
    expect(await inflateRaw(deflated)).toEqual(plain);
    await expect(inflateRaw(new Uint8Array([...deflated, 0]))).rejects.toThrow();
    await expect(inflateRaw(deflated.subarray(0, deflated.length - 1))).rejects.toThrow();
    await expect(inflateRaw(new Uint8Array(0))).rejects.toThrow();
  });

  it("refuses a stream that inflates past its bound, and reads such a frame as unreadable", async () => {
    const plain = new TextEncoder().encode("a".repeat(1000));
    const deflated = await deflateRaw(plain);
    expect(await inflateRaw(deflated, 1000)).toEqual(plain);
    await expect(inflateRaw(deflated, 999)).rejects.toThrow();
    const v2 = Y.convertUpdateFormatV1ToV2(Y.encodeStateAsUpdate(wornDoc(300)));
    for (const [format, body] of [
      [DEFLATED_V1, plain],
      [DEFLATED_V2, v2],
    ] as const) {
      const input = frame(format, await deflateRaw(body));
      expect(await unpack(input, body.length), `format ${format} at the bound`).not.toEqual(input);
      expect(await unpack(input, body.length - 1), `format ${format} past it`).toEqual(input);
    }
    // The page's own bound over a few tens of kilobytes of crafted DEFLATE is checked in
    // Chromium, by the end-to-end test of the frame.
  });
});
