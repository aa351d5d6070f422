import {
  mkdtempSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  PERMISSION_LOST,
  pickBackupFolder,
  pruneFolderFiles,
  readMarkdownFolder,
  regainFolderAccess,
  removeOtherTemporaryBackups,
  revealFolder,
  supportsAnyFolder,
  writeIntoFolder,
  writeNestedIntoFolder,
  type FolderTarget,
} from "../src/backup/folders";
import { installFakeHost, type FakeHost } from "./fakeHost";
import { serveFolder } from "./folderHost";

let dir: string;
let host: FakeHost;
let approved: string[];
const target = (): FolderTarget => ({ kind: "path", path: dir, name: dir });

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "mivo-folders-"));
  approved = [dir];
  host = installFakeHost();
  serveFolder(host, () => approved);
  host.answers.set("pick_backup_folder", () => dir);
});
afterEach(() => {
  host.remove();
  rmSync(dir, { recursive: true, force: true });
});

describe("desktop folders", () => {
  it("picks through the host and turns a refused folder into permission-lost", async () => {
    expect(supportsAnyFolder()).toBe(true);
    expect(await pickBackupFolder()).toEqual({ kind: "path", path: dir, name: dir });
    expect(host.calls.at(-1)).toEqual({
      command: "pick_backup_folder",
      args: { title: "Folder for Mivo copies" },
    });
    host.answers.set("pick_backup_folder", () => null);
    expect(await pickBackupFolder()).toBeNull();

    approved = [];
    await expect(writeIntoFolder(target(), "a.mivo", "x")).rejects.toThrow(PERMISSION_LOST);
    host.answers.set("allow_folder", () => {
      throw "disk on fire";
    });
    await expect(writeIntoFolder(target(), "a.mivo", "x")).rejects.toThrow("disk on fire");
  });

  it("writes files and nested files, refusing an empty file name", async () => {
    await writeIntoFolder(target(), "a.mivo", "one");
    await writeNestedIntoFolder(target(), "Notes/Deep/b.md", "two");
    expect(readFileSync(join(dir, "a.mivo"), "utf8")).toBe("one");
    expect(readFileSync(join(dir, "Notes/Deep/b.md"), "utf8")).toBe("two");
    await expect(writeNestedIntoFolder(target(), "Notes/", "x")).rejects.toThrow(
      "Invalid export path: Notes/",
    );
    await expect(writeIntoFolder({ kind: "path", path: "", name: "" }, "a", "x")).rejects.toThrow(
      "No folder was chosen",
    );
  });

  it("removes only other temporary backups and prunes by name", async () => {
    const names = [
      "mivo-backup-temp-2026-01-01-00-00-00.mivo",
      "mivo-backup-temp-2026-01-02-00-00-00.mivo",
      "mivo-backup-monthly-2026-01-01.mivo",
      "mivo-backup-manual-2026-01-01-00-00-00.mivo",
      "notes.txt",
    ];
    for (const n of names) writeFileSync(join(dir, n), n);
    // Writes cut short: the host's hidden temporaries of a temporary and of a monthly copy go.
    const debris = [
      ".mivo-backup-temp-2026-01-03-00-00-00.mivo.Ab12Cd",
      ".mivo-backup-monthly-2026-02-01.mivo.x9Y8z7",
    ];
    for (const n of debris) writeFileSync(join(dir, n), "part");
    writeFileSync(join(dir, ".notes.txt.Ab12Cd"), "another program's");
    await removeOtherTemporaryBackups(target(), names[1]!);
    expect(readdirSync(dir).sort()).toEqual([".notes.txt.Ab12Cd", ...names.slice(1)].sort());
    rmSync(join(dir, ".notes.txt.Ab12Cd"));

    const snaps = ["s-05", "s-01", "s-04", "s-02", "s-03"];
    for (const n of snaps) writeFileSync(join(dir, n), n);
    // What writes cut short left: the host's temporaries of such files go, nothing else does.
    const left = [".s-06.Ab12Cd", ".s-01.x9Y8z7", ".other.Ab12Cd", ".s-07.toolong", ".s-08.ab-12c"];
    for (const n of left) writeFileSync(join(dir, n), "part");
    await pruneFolderFiles(target(), (n) => n.startsWith("s-"), 3);
    expect(
      readdirSync(dir)
        .filter((n) => n.startsWith("s-") || n.startsWith("."))
        .sort(),
    ).toEqual([".other.Ab12Cd", ".s-07.toolong", ".s-08.ab-12c", "s-03", "s-04", "s-05"]);
  });

  it("reveals a path target only", async () => {
    host.answers.set("plugin:opener|reveal_item_in_dir", () => null);
    expect(await revealFolder(target())).toBe(true);
    expect(host.calls.at(-1)?.args).toEqual({ path: dir });
    expect(await regainFolderAccess(target())).toEqual(target());
  });
});

describe("readMarkdownFolder", () => {
  it("collects Markdown files below, skipping tool folders, other extensions and links", async () => {
    mkdirSync(join(dir, "b/.git"), { recursive: true });
    mkdirSync(join(dir, "a/node_modules"), { recursive: true });
    mkdirSync(join(dir, ".obsidian"));
    writeFileSync(join(dir, "b/.git/hidden.md"), "no");
    writeFileSync(join(dir, "a/node_modules/x.md"), "no");
    writeFileSync(join(dir, ".obsidian/c.md"), "no");
    writeFileSync(join(dir, "a/Upper.MD"), "upper");
    writeFileSync(join(dir, "a/x.md.txt"), "no");
    writeFileSync(join(dir, "b/n.md"), "n");
    writeFileSync(join(dir, "top.md"), "top");
    symlinkSync(dir, join(dir, "b/loop"));
    const files = await readMarkdownFolder();
    expect(files).toEqual([
      { path: "a/Upper.MD", contents: "upper" },
      { path: "b/n.md", contents: "n" },
      { path: "top.md", contents: "top" },
    ]);
  });

  it("reads exactly 10,000 files and refuses 10,001", async () => {
    for (let i = 0; i < 10_000; i++) writeFileSync(join(dir, `n${i}.md`), "");
    expect(await readMarkdownFolder()).toHaveLength(10_000);
    writeFileSync(join(dir, "one-more.md"), "");
    await expect(readMarkdownFolder()).rejects.toThrow(
      "The folder holds more than 10,000 Markdown files",
    );
  });

  it("fails as an abort when the picker is cancelled", async () => {
    host.answers.set("pick_backup_folder", () => null);
    await expect(readMarkdownFolder()).rejects.toMatchObject({
      name: "AbortError",
      message: "Selection cancelled",
    });
  });
});

describe("without a shell or a picker", () => {
  it("cannot pick a folder", async () => {
    host.remove();
    expect(supportsAnyFolder()).toBe(false);
    await expect(pickBackupFolder()).rejects.toThrow(
      "This platform cannot pick a folder to write to",
    );
    expect(await revealFolder({ kind: "handle", name: "x", handle: {} as never })).toBe(false);
  });
});
