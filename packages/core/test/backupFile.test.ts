import * as Y from "yjs";
import { describe, expect, it } from "vitest";
import {
  encodeDocState,
  installationBackupText,
  parseBackupText,
  portableBackupText,
  toBase64,
  validateBackupText,
} from "../src";
import { makeWorkspace } from "./fixtures";

function fixture() {
  const { ws } = makeWorkspace();
  const note = ws.createNote({ body: "# Hello\n\nbody" });
  const body = encodeDocState(ws.noteBody(note.id));
  return { root: encodeDocState(ws.doc), noteId: note.id, body };
}

const NOT_VALID = "The file is not a valid Mivo backup";
const UNSUPPORTED = "Unsupported Mivo backup format or version";
const DAMAGED = "The Mivo backup file is damaged and cannot be restored";

describe("validateBackupText", () => {
  const { root, noteId, body } = fixture();
  const v1 = (fields: object) =>
    JSON.stringify({ format: "mivo-backup", version: 1, exportedAt: "x", ...fields });
  const textDoc = new Y.Doc();
  textDoc.getText("md").insert(0, "first");
  const before = Y.encodeStateVector(textDoc);
  textDoc.getText("md").insert(5, " second");
  const dependent = toBase64(Y.encodeStateAsUpdate(textDoc, before));
  const version2Update = toBase64(Y.encodeStateAsUpdateV2(textDoc));
  const space = { id: "s", name: "S", root, noteBodies: { [noteId]: body } };

  it.each([
    ["not JSON", "{nope", NOT_VALID],
    ["a JSON list", "[]", UNSUPPORTED],
    [
      "a wrong format",
      JSON.stringify({ format: "other", version: 1, root, noteBodies: {} }),
      UNSUPPORTED,
    ],
    ["no version", JSON.stringify({ format: "mivo-backup", root, noteBodies: {} }), UNSUPPORTED],
    [
      "version 3",
      JSON.stringify({ format: "mivo-backup", version: 3, root, noteBodies: {} }),
      UNSUPPORTED,
    ],
    [
      "version 1 with a body that is no text",
      v1({ root, noteBodies: { [noteId]: 7 } }),
      UNSUPPORTED,
    ],
    [
      "version 2 with a skipped space",
      installationBackupText("x", [space], [{ id: "b", name: "B", reason: "locked" }]),
      UNSUPPORTED,
    ],
    ["version 2 without spaces", installationBackupText("x", [], []), UNSUPPORTED],
    ["a note without a body", v1({ root, noteBodies: {} }), DAMAGED],
    ["bad base64 in the root", v1({ root: root + "!", noteBodies: { [noteId]: body } }), DAMAGED],
    ["bad base64 in a body", v1({ root, noteBodies: { [noteId]: "abc" } }), DAMAGED],
    ["a version-2 update", v1({ root, noteBodies: { [noteId]: version2Update } }), DAMAGED],
    [
      "an update missing its dependency",
      v1({ root, noteBodies: { [noteId]: dependent } }),
      DAMAGED,
    ],
  ])("refuses %s", (_name, text, message) => {
    expect(() => validateBackupText(text)).toThrow(message);
  });

  it("accepts a whole version 1 file, and an extra body beside it", () => {
    const text = portableBackupText("2026-03-01T10:00:00.000Z", {
      root,
      noteBodies: { [noteId]: body, other: body },
    });
    expect(validateBackupText(text)).toHaveLength(1);
  });

  it("reads a version 2 file as one backup per space, in order", () => {
    const other = fixture();
    const text = installationBackupText(
      "t",
      [space, { id: "t", name: "T", root: other.root, noteBodies: { [other.noteId]: other.body } }],
      [],
    );
    expect(parseBackupText(text).map((b) => b.root)).toEqual([root, other.root]);
    expect(() => validateBackupText(text)).not.toThrow();
  });

  it("writes members in the file's order, compactly", () => {
    const text = portableBackupText("2026-03-01T10:00:00.000Z", { root: "AA==", noteBodies: {} });
    expect(text).toBe(
      '{"format":"mivo-backup","version":1,"exportedAt":"2026-03-01T10:00:00.000Z","root":"AA==","noteBodies":{}}',
    );
  });
});
