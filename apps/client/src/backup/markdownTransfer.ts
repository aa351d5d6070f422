import {
  buildMarkdownExport,
  markdownExportFolderName,
  prepareMarkdownImportFile,
  type ExportNote,
  type NoteInit,
  type NoteMeta,
  type TextExportFile,
} from "@mivo/core";
import { tr } from "../i18n";
import type { LocalStore } from "../storage/localStore";
import {
  pickBackupFolder,
  readMarkdownFolder,
  writeNestedIntoFolder,
  type FolderTarget,
  type MarkdownFolderFile,
} from "./folders";
import { inPool, mapInPool } from "./pool";

/** Note bodies an export reads, and files it writes, at the same time. */
export const EXPORT_AT_ONCE = 16;

/** What the Markdown export and import work on. */
export interface MarkdownTransferDeps {
  store: Pick<LocalStore, "workspace" | "withNoteBody" | "rootPersistenceBarrier">;
  createNoteWithBody(body: string, fields?: NoteInit): Promise<NoteMeta>;
  /** The open space's name. */
  spaceName(): string;
  now?: () => number;
  pickFolder?: () => Promise<FolderTarget | null>;
  readFolder?: () => Promise<MarkdownFolderFile[]>;
  writeFile?: (target: FolderTarget, path: string, contents: string) => Promise<void>;
}

function abortError(): Error {
  const error = new Error(tr("selection-cancelled"));
  error.name = "AbortError";
  return error;
}

/** The open space as a readable folder of Markdown files, and Markdown folders as new notes. */
export function createMarkdownTransfer(deps: MarkdownTransferDeps) {
  const now = deps.now ?? Date.now;
  const { workspace } = deps.store;
  const pickFolder = deps.pickFolder ?? pickBackupFolder;
  const readFolder = deps.readFolder ?? readMarkdownFolder;
  const writeFile = deps.writeFile ?? writeNestedIntoFolder;

  /** Writes the export into a folder the person chooses; gives the number of files. */
  async function exportMarkdownFolder(): Promise<number> {
    const target = await pickFolder();
    if (!target) throw abortError();
    const notes: ExportNote[] = await mapInPool(
      workspace.listNotes(),
      EXPORT_AT_ONCE,
      async (meta) => ({
        meta,
        body: await deps.store.withNoteBody(meta.id, (md) => md.toString(), { readOnly: true }),
      }),
    );
    const at = now();
    const files = buildMarkdownExport(
      {
        notes,
        tasks: workspace.listTasks(),
        projects: workspace.listProjects(),
        canvases: workspace.listCanvasData(),
      },
      new Date(at).toISOString(),
    );
    const folder = markdownExportFolderName(deps.spaceName(), new Date(at));
    const write = (file: TextExportFile) =>
      writeFile(target, `${folder}/${file.path}`, file.content);
    // Files on one path (as a case-blind disk sees it) go in their order, so the last still wins;
    // the manifest goes last, once everything it lists is written.
    const manifest = files.at(-1);
    const byPath = new Map<string, TextExportFile[]>();
    for (const file of files.slice(0, -1)) {
      const key = file.path.toLowerCase();
      const same = byPath.get(key);
      if (same) same.push(file);
      else byPath.set(key, [file]);
    }
    await inPool([...byPath.values()], EXPORT_AT_ONCE, async (same) => {
      for (const file of same) await write(file);
    });
    if (manifest) await write(manifest);
    return files.length;
  }

  /** Imports every Markdown file of a chosen folder as a new note; gives the number imported. */
  async function importMarkdownFolder(): Promise<number> {
    const files = await readFolder();
    for (const file of files) {
      const { body, title, tags } = prepareMarkdownImportFile(file.path, file.contents);
      await deps.createNoteWithBody(body, { title, tags });
    }
    // The count tells the person the notes are kept: their texts are on disk by now, and the
    // records that list them must be too, or a crash would leave texts that no note shows.
    await deps.store.rootPersistenceBarrier();
    return files.length;
  }

  return { exportMarkdownFolder, importMarkdownFolder };
}
