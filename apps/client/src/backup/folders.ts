// The folder layer: one interface over a desktop path (host commands and the scoped file system) and
// a browser directory handle. Backups, snapshots and Markdown exports go through it.
import { isMonthlyBackupFilename, isTemporaryBackupFilename } from "@mivo/core";
import { detectDesktopShell, invoke } from "../host";
import { tr } from "../i18n";

/** A folder the person chose; stored in the backup settings, so it must survive structured cloning. */
export type FolderTarget =
  | { kind: "path"; name: string; path: string; handle?: undefined }
  | { kind: "handle"; name: string; handle: DirectoryHandle; path?: undefined };

/** One Markdown file of a chosen folder; `path` is relative, with "/" separators. */
export interface MarkdownFolderFile {
  path: string;
  contents: string;
}

/** The folder is no longer usable until the person points at it again; compared exactly. */
export const PERMISSION_LOST = "permission-lost";

const MAX_MARKDOWN_FILES = 10_000;
const SKIPPED_NAMES = new Set([".obsidian", ".git", "node_modules", ".DS_Store"]);

type PermissionState = "granted" | "denied" | "prompt";
interface PermissionHandle {
  queryPermission?(descriptor: { mode: "readwrite" }): Promise<PermissionState>;
  requestPermission?(descriptor: { mode: "readwrite" }): Promise<PermissionState>;
}
interface FileHandle {
  kind: "file";
  name: string;
  getFile(): Promise<File>;
  createWritable(): Promise<{
    write(data: string): Promise<void>;
    close(): Promise<void>;
    abort?(): Promise<void>;
  }>;
  move?(name: string): Promise<void>;
}
/** The part of the browser's directory handle this layer uses. */
export interface DirectoryHandle extends PermissionHandle {
  kind: "directory";
  name: string;
  values?(): AsyncIterable<FileHandle | DirectoryHandle>;
  getFileHandle(name: string, options?: { create?: boolean }): Promise<FileHandle>;
  getDirectoryHandle(name: string, options?: { create?: boolean }): Promise<DirectoryHandle>;
  removeEntry?(name: string): Promise<void>;
}
type PickerWindow = {
  showDirectoryPicker?(options?: { mode?: "readwrite" | "read" }): Promise<DirectoryHandle>;
};
interface HostDirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
  /** The host's name is not UTF-8: `name` carries replacement marks and opens nothing. */
  nameNotUtf8?: boolean;
}

function pickerWindow(): PickerWindow | undefined {
  return typeof window === "undefined" ? undefined : (window as unknown as PickerWindow);
}

/** True inside a desktop shell, where folders are paths the host grants. */
export function supportsNativeFolder(): boolean {
  return detectDesktopShell() !== "none";
}

/** True when the browser offers the directory picker. */
export function supportsBrowserFolder(): boolean {
  return typeof pickerWindow()?.showDirectoryPicker === "function";
}

/** Either way of choosing a folder. */
export function supportsAnyFolder(): boolean {
  return supportsNativeFolder() || supportsBrowserFolder();
}

/** Asks the host to grant a chosen folder for this run. */
async function allowFolder(path: string): Promise<void> {
  if (!supportsNativeFolder()) return;
  try {
    await invoke("allow_folder", { path });
  } catch (error) {
    const text = error instanceof Error ? error.message : String(error);
    // A folder chosen before the list existed, or a list lost with the app data, is like an
    // expired browser permission: the person points at the folder again.
    if (text.includes("not approved")) throw new Error(PERMISSION_LOST);
    throw error;
  }
}

function noFolder(): Error {
  return new Error(tr("no-folder-was-chosen"));
}

function abortError(message: string): Error {
  if (typeof DOMException === "function") return new DOMException(message, "AbortError");
  const error = new Error(message);
  error.name = "AbortError";
  return error;
}

/** Lets the person choose a folder; null when the desktop picker is cancelled. From a click only. */
export async function pickBackupFolder(): Promise<FolderTarget | null> {
  if (supportsNativeFolder()) {
    const picked = await invoke("pick_backup_folder", { title: tr("folder-for-mivo-copies") });
    return typeof picked === "string" ? { kind: "path", path: picked, name: picked } : null;
  }
  const picker = pickerWindow()?.showDirectoryPicker;
  if (typeof picker !== "function") {
    throw new Error(tr("this-platform-cannot-pick-a-folder-to-write-to"));
  }
  const handle = await picker.call(pickerWindow(), { mode: "readwrite" });
  return { kind: "handle", handle, name: handle.name };
}

function isMarkdownName(name: string): boolean {
  return name.toLowerCase().endsWith(".md");
}

/** Picks a folder and reads every Markdown file in it and below, sorted by relative path. */
export async function readMarkdownFolder(): Promise<MarkdownFolderFile[]> {
  const target = await pickBackupFolder();
  if (!target) throw abortError(tr("selection-cancelled"));
  const files: MarkdownFolderFile[] = [];
  const collect = (path: string, contents: string) => {
    if (files.length >= MAX_MARKDOWN_FILES) {
      throw new Error(tr("the-folder-holds-more-than-10000-markdown-files"));
    }
    files.push({ path, contents });
  };
  if (target.kind === "path") {
    if (!target.path) throw noFolder();
    await allowFolder(target.path);
    await walkHostFolder(target.path, "", collect);
  } else {
    await walkHandle(target.handle, "", collect);
  }
  return files.sort((a, b) => a.path.localeCompare(b.path));
}

async function walkHostFolder(
  root: string,
  relative: string,
  collect: (path: string, contents: string) => void,
): Promise<void> {
  const folder = relative ? `${root}/${relative}` : root;
  const entries = await invoke<HostDirEntry[]>("plugin:fs|read_dir", { path: folder });
  for (const entry of entries) {
    if (SKIPPED_NAMES.has(entry.name)) continue;
    // A link may lead back to a parent; the walk never follows one.
    if (entry.isSymlink) continue;
    const path = relative ? `${relative}/${entry.name}` : entry.name;
    const wanted = entry.isDirectory || (entry.isFile && isMarkdownName(entry.name));
    if (wanted && entry.nameNotUtf8) {
      throw new Error(tr("the-file-name-is-not-utf-8-rename-it-and-import-again-value", { path }));
    }
    if (entry.isDirectory) {
      await walkHostFolder(root, path, collect);
    } else if (entry.isFile && isMarkdownName(entry.name)) {
      collect(path, await readHostText(`${root}/${path}`, path));
    }
  }
}

const strictUtf8 = new TextDecoder("utf-8", { fatal: true });

// A file in another encoding would come in as replacement marks: refused by name instead, before any
// note is made.
function notUtf8(path: string): Error {
  return new Error(tr("not-a-utf-8-text-file-value", { path }));
}

function decodeText(bytes: ArrayBuffer, path: string): string {
  try {
    return strictUtf8.decode(bytes);
  } catch {
    throw notUtf8(path);
  }
}

async function readHostText(fullPath: string, path: string): Promise<string> {
  try {
    return await invoke<string>("plugin:fs|read_text_file", { path: fullPath });
  } catch (error) {
    if (String((error as Error)?.message ?? error) === "not-utf-8") throw notUtf8(path);
    throw error;
  }
}

async function walkHandle(
  handle: DirectoryHandle,
  relative: string,
  collect: (path: string, contents: string) => void,
): Promise<void> {
  if (typeof handle.values !== "function") {
    throw new Error(tr("this-platform-cannot-read-the-chosen-folder"));
  }
  for await (const entry of handle.values()) {
    if (SKIPPED_NAMES.has(entry.name)) continue;
    const path = relative ? `${relative}/${entry.name}` : entry.name;
    if (entry.kind === "directory") {
      await walkHandle(entry, path, collect);
    } else if (isMarkdownName(entry.name)) {
      collect(path, decodeText(await (await entry.getFile()).arrayBuffer(), path));
    }
  }
}

/** What a file is written as before it takes its name. */
export const PARTIAL_SUFFIX = ".partial";

async function writeWhole(file: FileHandle, contents: string): Promise<void> {
  const writable = await file.createWritable();
  try {
    await writable.write(contents);
  } catch (error) {
    await writable.abort?.().catch(() => {});
    throw error;
  }
  await writable.close();
}

/**
 * Writes a file whole or not at all: a page closed or a disk filled mid-write never leaves a
 * short file under a name that a restore or an import would take for a whole one.
 */
async function writeHandleFile(
  folder: DirectoryHandle,
  name: string,
  contents: string,
): Promise<void> {
  const partialName = name + PARTIAL_SUFFIX;
  const partial = await folder.getFileHandle(partialName, { create: true });
  if (typeof partial.move === "function") {
    try {
      await writeWhole(partial, contents);
      await partial.move(name);
    } catch (error) {
      await folder.removeEntry?.(partialName).catch(() => {});
      throw error;
    }
    return;
  }
  // Without moves, the file is made under its name; one that fails to fill is taken away.
  await folder.removeEntry?.(partialName).catch(() => {});
  const existed = await folder.getFileHandle(name).then(
    () => true,
    () => false,
  );
  const file = await folder.getFileHandle(name, { create: true });
  try {
    await writeWhole(file, contents);
  } catch (error) {
    if (!existed) await folder.removeEntry?.(name).catch(() => {});
    throw error;
  }
}

async function permission(
  handle: DirectoryHandle,
  ask: "queryPermission" | "requestPermission",
): Promise<PermissionState> {
  const call = handle[ask];
  // A handle that cannot be asked counts as granted.
  if (typeof call !== "function") return "granted";
  return call.call(handle, { mode: "readwrite" });
}

/** Writes (creates or replaces) one file directly in the folder. */
export async function writeIntoFolder(
  target: FolderTarget,
  fileName: string,
  contents: string,
): Promise<void> {
  if (target.kind === "path") {
    if (!target.path) throw noFolder();
    await allowFolder(target.path);
    await invoke("plugin:fs|write_text_file", { path: `${target.path}/${fileName}`, contents });
    return;
  }
  if (!target.handle) throw noFolder();
  if ((await permission(target.handle, "queryPermission")) !== "granted") {
    throw new Error(PERMISSION_LOST);
  }
  await writeHandleFile(target.handle, fileName, contents);
}

/** Writes a file at a "/"-separated relative path, creating the folders on the way. */
export async function writeNestedIntoFolder(
  target: FolderTarget,
  relativePath: string,
  contents: string,
): Promise<void> {
  const pieces = relativePath.split("/");
  const fileName = pieces.pop() ?? "";
  if (!fileName) throw new Error(tr("invalid-export-path-value", { path: relativePath }));
  if (target.kind === "path") {
    if (!target.path) throw noFolder();
    await allowFolder(target.path);
    const folder = [target.path, ...pieces].join("/");
    if (pieces.length)
      await invoke("plugin:fs|mkdir", { path: folder, options: { recursive: true } });
    await invoke("plugin:fs|write_text_file", { path: `${folder}/${fileName}`, contents });
    return;
  }
  if (!target.handle) throw noFolder();
  let folder = target.handle;
  for (const piece of pieces) folder = await folder.getDirectoryHandle(piece, { create: true });
  await writeHandleFile(folder, fileName, contents);
}

async function hostFileNames(path: string): Promise<string[]> {
  const entries = await invoke<HostDirEntry[]>("plugin:fs|read_dir", { path });
  return entries.filter((e) => e.isFile).map((e) => e.name);
}

/**
 * Removes every temporary backup of the folder except `keep`, and what cut-short writes of copies
 * left; nothing else is ever touched.
 */
export async function removeOtherTemporaryBackups(
  target: FolderTarget,
  keep: string,
): Promise<void> {
  if (target.kind === "path") {
    if (!target.path) return;
    await allowFolder(target.path);
    for (const name of await hostFileNames(target.path)) {
      // A copy whose write was cut short left the host's hidden temporary: never a whole copy.
      const of = HOST_TEMPORARY.exec(name)?.[1];
      const debris =
        of !== undefined && (isTemporaryBackupFilename(of) || isMonthlyBackupFilename(of));
      if (name === keep || !(isTemporaryBackupFilename(name) || debris)) continue;
      await invoke("plugin:fs|remove", { path: `${target.path}/${name}` });
    }
    return;
  }
  const handle = target.handle;
  if (!handle || typeof handle.values !== "function" || typeof handle.removeEntry !== "function") {
    return;
  }
  const doomed: string[] = [];
  for await (const entry of handle.values()) {
    if (entry.kind !== "file" || entry.name === keep) continue;
    // A copy cut off before it was whole stays under its partial name until this sweep.
    const stem = entry.name.endsWith(PARTIAL_SUFFIX)
      ? entry.name.slice(0, -PARTIAL_SUFFIX.length)
      : entry.name;
    if (isTemporaryBackupFilename(stem)) doomed.push(entry.name);
  }
  for (const name of doomed) await handle.removeEntry(name);
}

/** Keeps only the `keep` files with the greatest names among those `matches` accepts. */
export async function pruneFolderFiles(
  target: FolderTarget,
  matches: (name: string) => boolean,
  keep: number,
): Promise<void> {
  if (target.kind !== "path" || !target.path) return;
  await allowFolder(target.path);
  const all = await hostFileNames(target.path);
  // Newness comes from the name, never from file dates; code-unit order.
  const names = all.filter(matches).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const doomed = names.slice(0, Math.max(0, names.length - Math.max(0, keep)));
  // A write cut short leaves the host's hidden temporary of a whole file, which nothing else
  // ever takes away; the files pruned here are written one at a time, and this one is done.
  for (const name of all) {
    const of = HOST_TEMPORARY.exec(name)?.[1];
    if (of !== undefined && matches(of)) doomed.push(name);
  }
  for (const name of doomed) await invoke("plugin:fs|remove", { path: `${target.path}/${name}` });
}

/** The host writes a file under ".<name>." and six letters or digits, then renames it. */
const HOST_TEMPORARY = /^\.(.+)\.[A-Za-z0-9]{6}$/;

/** From a click: the target to use from now on, or null when access was not regained. */
export async function regainFolderAccess(target: FolderTarget): Promise<FolderTarget | null> {
  if (target.kind === "path") return pickBackupFolder();
  if (!target.handle) return null;
  return (await permission(target.handle, "requestPermission")) === "granted" ? target : null;
}

/** Shows the folder in the system's file manager; false for a browser handle. */
export async function revealFolder(target: FolderTarget): Promise<boolean> {
  if (target.kind !== "path" || !target.path) return false;
  await invoke("plugin:opener|reveal_item_in_dir", { path: target.path });
  return true;
}
