import type { Id } from "./ids";
import { byOrder as orderThenId } from "./order";
import { extractTitle, lfLineBreaks, parseNote, serializeFrontmatter } from "./noteText";
import type { Project, Task } from "./taskTypes";
import type { CanvasData, NoteMeta } from "./types";

// The readable copy of a space: notes as Markdown files with a small frontmatter block, tasks and
// projects as lists, canvases and the exact records as JSON. Headings are the export's fixed words.

/** One note of an export: its record and its text. */
export interface ExportNote {
  meta: NoteMeta;
  body: string;
}

/** Everything an export writes. */
export interface WorkspaceExportData {
  notes: ExportNote[];
  tasks: Task[];
  projects: Project[];
  canvases: CanvasData[];
}

/** One file of an export; `path` is relative, with "/" between folders. */
export interface TextExportFile {
  path: string;
  content: string;
}

const EMPTY = "_Пусто._";

function pad(value: number, width = 2): string {
  return String(value).padStart(width, "0");
}

function collapse(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

/** The most bytes of UTF-8 a file or folder name may take on common disks. */
const NAME_MAX_BYTES = 255;
const utf8 = new TextEncoder();

/** The longest start of `text`, in whole characters, that takes at most `bytes` of UTF-8. */
function cutUtf8(text: string, bytes: number): string {
  let used = 0;
  let end = 0;
  for (const ch of text) {
    used += utf8.encode(ch).length;
    if (used > bytes) break;
    end += ch.length;
  }
  return text.slice(0, end);
}

/** Without dots and spaces at the end, which some disks drop or refuse; "Mivo" when none is left. */
function folderNameEnd(name: string): string {
  return name.replace(/[. ]+$/, "") || "Mivo";
}

/** The export folder's name: the space's name cleaned for file systems, a dash and the moment. */
export function markdownExportFolderName(spaceName: string, at: Date): string {
  const cleaned = folderNameEnd(
    spaceName
      .replace(/[\\/:*?"<>|]+/g, " ")
      .replace(/\s+/g, " ")
      .trim(),
  );
  const day = `${pad(at.getFullYear(), 4)}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
  const time = `${pad(at.getHours())}-${pad(at.getMinutes())}-${pad(at.getSeconds())}`;
  const moment = ` — ${day} ${time}`;
  // A longer name is refused by the disk, and the space could not be exported at all.
  const room = NAME_MAX_BYTES - utf8.encode(moment).length;
  const name = utf8.encode(cleaned).length > room ? folderNameEnd(cutUtf8(cleaned, room)) : cleaned;
  return name + moment;
}

function noteFolder(meta: NoteMeta): string {
  if (meta.deletedAt !== undefined) return "notes/trash";
  if (meta.archived === true) return "notes/archive";
  return "notes/active";
}

function noteFileStem(meta: NoteMeta): string {
  const at = Date.parse(meta.created);
  if (Number.isFinite(at)) return new Date(at).toISOString().slice(0, 19).replace(/[-T:]/g, "");
  return meta.id.replace(/[^A-Za-z0-9_-]/g, "_");
}

function noteFile(meta: NoteMeta, body: string): string {
  const head = serializeFrontmatter({
    id: meta.id,
    created: meta.created,
    updated: meta.updated,
    tags: meta.tags,
    pinned: meta.pinned,
    archived: meta.archived,
    deletedAt: meta.deletedAt,
  });
  return head + body;
}

type Section = "active" | "archive" | "trash";
const SECTIONS: readonly [Section, string][] = [
  ["active", "Активные"],
  ["archive", "Архив"],
  ["trash", "Корзина"],
];

function sectionOf(task: Task): Section {
  if (task.deletedAt !== undefined) return "trash";
  if (task.archivedAt !== undefined) return "archive";
  return "active";
}

function byOrder<T extends { order: number; id: string }>(list: readonly T[]): T[] {
  // Equal keys by id, as the tree shows them: the list's own order differs between devices.
  return [...list].sort(orderThenId);
}

function taskLine(task: Task, depth: number, projects: ReadonlyMap<Id, Project>): string {
  const details: string[] = [];
  if (task.due) details.push(`срок ${task.due}`);
  if (task.projectId !== undefined) {
    details.push(projects.get(task.projectId)?.name ?? "неизвестный проект");
  }
  if (task.kind === "cycle" && task.cycle) {
    details.push(`цикл: ${task.cycle.label} × ${task.cycle.count}`);
  }
  const title = collapse(task.title) || "Без названия";
  const tail = details.length ? ` — ${details.join(" · ")}` : "";
  return `${"  ".repeat(depth)}- [${task.status === "done" ? "x" : " "}] ${title}${tail}`;
}

function tasksFile(tasks: readonly Task[], projectList: readonly Project[]): string {
  const projects = new Map(projectList.map((p) => [p.id, p]));
  const byId = new Map(tasks.map((t) => [t.id, t]));
  const lines = ["# Задачи", ""];
  for (const [section, title] of SECTIONS) {
    lines.push(`## ${title}`, "");
    const inSection = tasks.filter((t) => sectionOf(t) === section);
    const children = new Map<Id, Task[]>();
    const roots: Task[] = [];
    for (const task of inSection) {
      const parent = task.parentId === undefined ? undefined : byId.get(task.parentId);
      if (parent && sectionOf(parent) === section) {
        const list = children.get(parent.id) ?? [];
        list.push(task);
        children.set(parent.id, list);
      } else {
        roots.push(task);
      }
    }
    const walk = (task: Task, depth: number) => {
      lines.push(taskLine(task, depth, projects));
      for (const child of byOrder(children.get(task.id) ?? [])) walk(child, depth + 1);
    };
    if (roots.length === 0) lines.push(EMPTY);
    for (const root of byOrder(roots)) walk(root, 0);
    lines.push("");
  }
  // Every section ends with an empty line, so the text already ends with its one line break.
  return lines.join("\n");
}

function projectsFile(projects: readonly Project[]): string {
  if (projects.length === 0) return `# Проекты\n${EMPTY}\n`;
  const lines = ["# Проекты", ""];
  for (const project of byOrder(projects)) {
    const color = project.color ? ` — ${project.color}` : "";
    lines.push(`- ${collapse(project.name)}${color}`);
  }
  return lines.join("\n") + "\n";
}

/** The files of an export in writing order; `exportedAt` is the manifest's moment. */
export function buildMarkdownExport(
  data: WorkspaceExportData,
  exportedAt: string = new Date().toISOString(),
): TextExportFile[] {
  const files: TextExportFile[] = [];
  const notePaths: Record<string, string> = {};
  const taken = new Map<string, number>();
  for (const { meta, body } of data.notes) {
    const folder = noteFolder(meta);
    const stem = `${folder}/${noteFileStem(meta)}`;
    const seen = (taken.get(stem) ?? 0) + 1;
    taken.set(stem, seen);
    const path = seen === 1 ? `${stem}.md` : `${stem}-${seen}.md`;
    notePaths[meta.id] = path;
    files.push({ path, content: noteFile(meta, body) });
  }
  files.push({ path: "tasks.md", content: tasksFile(data.tasks, data.projects) });
  files.push({ path: "projects.md", content: projectsFile(data.projects) });
  files.push({ path: "canvases.json", content: JSON.stringify(data.canvases, null, 2) + "\n" });
  const manifest = {
    format: "mivo-markdown-export",
    version: 1,
    exportedAt,
    notePaths,
    notes: data.notes.map((n) => n.meta),
    tasks: data.tasks,
    projects: data.projects,
    canvases: data.canvases,
  };
  files.push({ path: "manifest.json", content: JSON.stringify(manifest, null, 2) + "\n" });
  return files;
}

/** The note an imported Markdown file becomes: its body, title and tags. */
export function prepareMarkdownImportFile(
  relativePath: string,
  contents: string,
): { body: string; title: string; tags: string[] } {
  // A byte-order mark would hide the frontmatter; a carriage return kept in the stored text puts
  // the editor's line positions out of step with the text it writes into.
  // Composed as typed text is: names and text written elsewhere may hold letters as a base and a
  // mark, which search, links and tags would not take for the same letters.
  const source = lfLineBreaks(contents.replace(/^\uFEFF/, "").normalize("NFC"));
  const parsed = parseNote(source);
  // The empty line that closes a frontmatter block as the export writes it is the block's, not
  // the text's: kept, every export and import would push the note's text down by one more line.
  const text =
    parsed.body !== source && parsed.body.startsWith("\n") ? parsed.body.slice(1) : parsed.body;
  const segments = relativePath.normalize("NFC").split("/");
  const fileName = segments.pop() || "Note.md";
  const folderTag = segments.join("/").trim();
  const tags = [...new Set(folderTag ? [...parsed.tags, folderTag] : parsed.tags)];
  if (parsed.title) return { body: text, title: parsed.title, tags };
  // A title is always read back from the body, so one taken from the file name is written there
  // too: otherwise the first opening of the note would clear it.
  const named = fileName.replace(/\.md$/i, "");
  const body = `# ${named}${text ? `\n${text}` : ""}`;
  const title = extractTitle(body);
  return title ? { body, title, tags } : { body: text, title: named, tags };
}
