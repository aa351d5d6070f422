import { isUtf8 } from "node:buffer";
import {
  lstatSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  unlinkSync,
  writeFileSync,
} from "node:fs";
import type { FakeHost } from "./fakeHost";

// The host's commands over a real folder, so the walk meets real links and names.
export function serveFolder(host: FakeHost, approved: () => string[]) {
  host.answers.set("allow_folder", ({ path }) => {
    if (!approved().includes(String(path))) throw "folder was not approved by the native picker";
    return null;
  });
  // As the host: a name that is not UTF-8 crosses with replacement marks, and says so.
  host.answers.set("plugin:fs|read_dir", ({ path }) =>
    readdirSync(String(path), { withFileTypes: true, encoding: "buffer" }).map((e) => {
      const raw = e.name as unknown as Buffer;
      return {
        name: raw.toString("utf8"),
        isDirectory: e.isDirectory(),
        isFile: e.isFile(),
        isSymlink: e.isSymbolicLink(),
        ...(isUtf8(raw) ? {} : { nameNotUtf8: true }),
      };
    }),
  );
  // As the host: bytes that are no UTF-8 are refused with its code, not read as replacement marks.
  const strictUtf8 = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
  host.answers.set("plugin:fs|read_text_file", ({ path }) => {
    try {
      return strictUtf8.decode(readFileSync(String(path)));
    } catch (error) {
      if (error instanceof TypeError) throw "not-utf-8";
      throw error;
    }
  });
  host.answers.set("plugin:fs|write_text_file", ({ path, contents }) => {
    writeFileSync(String(path), String(contents));
    return null;
  });
  host.answers.set("plugin:fs|mkdir", ({ path }) => {
    mkdirSync(String(path), { recursive: true });
    return null;
  });
  host.answers.set("plugin:fs|remove", ({ path }) => {
    if (!lstatSync(String(path)).isFile()) throw "not a file";
    unlinkSync(String(path));
    return null;
  });
}
