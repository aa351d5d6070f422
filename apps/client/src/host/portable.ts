// The page's view of the portable build: its folders, and the word that the new build started.
import { invoke, runsInBrowser } from "./bridge";

/** The portable build's folders as the host reports them. */
export interface PortableInfo {
  data_dir: string;
  backups_dir: string;
}

let remembered: Promise<PortableInfo | null> | null = null;

function isPortableInfo(value: unknown): value is PortableInfo {
  const v = value as Partial<PortableInfo> | null;
  return !!v && typeof v.data_dir === "string" && typeof v.backups_dir === "string";
}

/** The portable folders, or null (a browser, the installed build, or a failed call); asked once per load. */
export function portableInfo(): Promise<PortableInfo | null> {
  remembered ??= runsInBrowser()
    ? Promise.resolve(null)
    : invoke("portable_info").then(
        (value) => (isPortableInfo(value) ? value : null),
        () => null,
      );
  return remembered;
}

/** Tells a portable host that a workspace opened, so it may drop the executable kept after an update. */
export async function confirmPortableStart(): Promise<void> {
  if (!(await portableInfo())) return;
  await invoke("portable_started").catch(() => {});
}

/** Forgets the remembered answer; for tests, which change hosts within one page load. */
export function forgetPortableInfo(): void {
  remembered = null;
}
