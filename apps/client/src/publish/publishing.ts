import type * as Y from "yjs";
import {
  extractTitle,
  parseWikiLinks,
  renderPublishedNoteHtml,
  type NoteMeta,
  type NotePublication,
  type Workspace,
} from "@mivo/core";
import { tr } from "../i18n";
import { highlightCodeBlocks } from "../ui/highlightCodeBlocks";
import type { KeyValueStore } from "../sync/cursors";
import { resolveEndpoint, type PublishingAccount, type PublishingEndpoint } from "./endpoint";

// Single notes as public pages: the fingerprint of what goes out, publishing, the page's state on
// the service, revocation, and the queue of revocations that could not reach the service.

/** What the service says of a published note's page; `unknown` is never proof of removal. */
export type PublicationRemoteState =
  | { state: "active" }
  | { state: "removed"; removedAt: string; reason: string | null }
  | { state: "missing" }
  | { state: "unknown" };

/** A note's fingerprint against its publication record. */
export interface PublicationState {
  source: string;
  currentHash: string;
  changed: boolean;
  url: string | null;
}

/** The persistent queue of pages that still have to be withdrawn. */
export const PENDING_REVOCATIONS_KEY = "mivo:pendingRevocations";
/** Every request is abandoned after this long, its answer's body included. */
export const REQUEST_LIMIT_MS = 30_000;
/** The state check gives up sooner: it runs while a note is open. */
export const STATE_LIMIT_MS = 4_000;

/**
 * A queued revocation. A bare slug was written before entries named their server and account,
 * and is flushed under whatever endpoint is current.
 */
type QueueEntry = string | { slug: string; server: string; account?: string };

export interface PublishingDeps {
  workspace: Pick<Workspace, "getNote" | "updateNote" | "isDeckNote">;
  withNoteBody<T>(noteId: string, reader: (md: Y.Text) => T | Promise<T>): Promise<T>;
  resolveTitleCandidates(target: string): string[];
  readCloudAccount(): PublishingAccount | null;
  /** Where the queue and the sync settings live; the page's local storage by default. */
  storage?: () => KeyValueStore;
  /** Settles once what was written to `storage` would survive a crash. */
  recordsKept(): Promise<void>;
}

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, "0"));

/** SHA-256 of the UTF-8 text, as 64 lower-case hex characters. */
export async function noteContentHash(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => HEX[b]).join("");
}

interface HttpAnswer {
  status: number;
  body: unknown;
}

function parseBody(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/**
 * One request; the limit runs until the body is read, so a server that stalls mid-answer fails
 * like one that never answers. The network layer's own text never reaches the person.
 */
async function request(
  endpoint: PublishingEndpoint,
  method: "GET" | "POST" | "DELETE",
  url: string,
  limitMs: number,
  body?: string,
): Promise<HttpAnswer> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), limitMs);
  try {
    const headers: Record<string, string> = { authorization: `Bearer ${endpoint.token}` };
    if (body !== undefined) headers["content-type"] = "application/json";
    // A cached answer would hide a removal or a return; each check must reach the service.
    const res = await fetch(url, {
      method,
      headers,
      body,
      cache: "no-store",
      signal: abort.signal,
    });
    return { status: res.status, body: parseBody(await res.text()) };
  } catch {
    throw new Error(tr("the-publishing-server-is-not-responding"));
  } finally {
    clearTimeout(timer);
  }
}

const text = (v: unknown): v is string => typeof v === "string";

/** The error a POST or DELETE answered with. */
export function statusError({ status, body }: HttpAnswer): Error {
  switch (status) {
    case 401:
      return new Error(tr("the-server-did-not-accept-this-account-try-signing-in-again"));
    case 403:
      return new Error(tr("publishing-is-not-enabled-for-this-account-yet"));
    case 413:
      return new Error(tr("this-note-is-too-large-to-publish"));
    case 404:
      return new Error(tr("the-published-snapshot-was-not-found"));
    case 410: {
      const reason = isRecord(body) && text(body.reason) ? body.reason.trim() : "";
      return new Error(
        tr("the-publication-was-removed-by-a-moderator-value", {
          reason: reason ? ` ${tr("reason-value", { reason })}` : "",
        }),
      );
    }
    default:
      return new Error(tr("the-publishing-server-answered-with-an-error-value", { status }));
  }
}

const ok = (status: number) => status >= 200 && status < 300;
const slugOfEntry = (entry: QueueEntry) => (typeof entry === "string" ? entry : entry.slug);

/** The slug of a stored publication record, or null. */
function slugOfRecord(value: unknown): string | null {
  return isRecord(value) && text(value.slug) && value.slug ? value.slug : null;
}

/**
 * Calls `orphaned` with each page that a merge from another device left without a note: a note
 * published on two devices apart keeps one device's record, and the other device's page would
 * stay public with nothing pointing at it.
 */
export function watchReplacedPublications(
  workspace: Pick<Workspace, "notes">,
  orphaned: (slug: string) => void,
): () => void {
  const observer = (events: Y.YEvent<Y.AbstractType<unknown>>[], transaction: Y.Transaction) => {
    if (transaction.local) return;
    for (const event of events) {
      // A note's own fields: the event of its map, one step below the notes.
      if (event.path.length !== 1) continue;
      const change = event.changes.keys.get("published");
      if (change?.action !== "update") continue;
      const before = slugOfRecord(change.oldValue);
      const after = slugOfRecord((event.target as Y.Map<unknown>).get("published"));
      if (before && after && before !== after) orphaned(before);
    }
  };
  workspace.notes.observeDeep(observer);
  return () => workspace.notes.unobserveDeep(observer);
}

/** The publishing operations over a space and an account. */
export function createPublishing(deps: PublishingDeps) {
  const storage = deps.storage ?? (() => globalThis.localStorage);
  const endpoint = () => resolveEndpoint(deps.readCloudAccount(), storage());
  const pageUrl = (ep: PublishingEndpoint, slug: string) => ep.pageBase + encodeURIComponent(slug);

  /** The published slug a wiki-link target stands for on `note`'s page, or "". */
  function linkSlug(note: NoteMeta, target: string): string {
    const candidates = deps.resolveTitleCandidates(target).filter((id) => id !== note.id);
    if (candidates.length !== 1) return "";
    return deps.workspace.getNote(candidates[0]!)?.published?.slug ?? "";
  }

  /** The note's text and its fingerprint: the text and the fate of each of its links. */
  async function fingerprint(note: NoteMeta): Promise<{ source: string; hash: string }> {
    const source = await deps.withNoteBody(note.id, (md) => md.toString());
    const targets = [...new Set(parseWikiLinks(source).map((link) => link.target))].sort();
    const lines = targets.map((target) => `${target}\t${linkSlug(note, target)}`).join("\n");
    return { source, hash: await noteContentHash(`${source}\u0000${lines}`) };
  }

  async function publicationState(note: NoteMeta): Promise<PublicationState> {
    const { source, hash } = await fingerprint(note);
    let url: string | null = null;
    if (note.published) {
      try {
        url = pageUrl(endpoint(), note.published.slug);
      } catch {
        // Without a server the marks still show; only the address is unknown.
      }
    }
    return { source, currentHash: hash, changed: note.published?.contentHash !== hash, url };
  }

  async function publicationRemoteState(note: NoteMeta): Promise<PublicationRemoteState> {
    if (!note.published) return { state: "missing" };
    let ep: PublishingEndpoint;
    try {
      ep = endpoint();
    } catch {
      return { state: "unknown" };
    }
    let answer: HttpAnswer;
    try {
      const url = `${ep.api}/${encodeURIComponent(note.published.slug)}`;
      answer = await request(ep, "GET", url, STATE_LIMIT_MS);
    } catch {
      return { state: "unknown" };
    }
    if (ok(answer.status)) return { state: "active" };
    if (answer.status === 404) return { state: "missing" };
    if (answer.status === 410) {
      const body = isRecord(answer.body) ? answer.body : {};
      return {
        state: "removed",
        removedAt: text(body.removedAt) ? body.removedAt : new Date().toISOString(),
        reason: text(body.reason) ? body.reason : null,
      };
    }
    return { state: "unknown" };
  }

  async function publishNote(
    note: NoteMeta,
  ): Promise<{ publication: NotePublication; url: string }> {
    const ep = endpoint();
    const current = deps.workspace.getNote(note.id) ?? note;
    const { source, hash } = await fingerprint(current);
    const href = (target: string) => {
      const slug = linkSlug(current, target);
      return slug ? pageUrl(ep, slug) : null;
    };
    const html = await highlightCodeBlocks(
      renderPublishedNoteHtml(source, href, deps.workspace.isDeckNote(current)),
    );
    // The stored title trails the text by the editor's quiet period: the page takes the one of
    // the text it shows, which the fingerprint covers.
    const title = extractTitle(source);
    const body = {
      noteId: current.id,
      title: title.trim() ? title : tr("untitled"),
      html,
      ...(current.published ? { slug: current.published.slug } : {}),
    };
    const answer = await request(ep, "POST", ep.api, REQUEST_LIMIT_MS, JSON.stringify(body));
    if (!ok(answer.status)) throw statusError(answer);
    const b = isRecord(answer.body) ? answer.body : {};
    if (!text(b.slug) || !b.slug || !text(b.publishedAt) || !text(b.updatedAt))
      throw new Error(
        tr("the-publishing-server-answered-with-an-error-value", { status: answer.status }),
      );
    const publication: NotePublication = {
      slug: b.slug,
      publishedAt: b.publishedAt,
      updatedAt: b.updatedAt,
      contentHash: hash,
    };
    deps.workspace.updateNote(current.id, { published: publication });
    return { publication, url: pageUrl(ep, publication.slug) };
  }

  async function revokeWith(ep: PublishingEndpoint, slug: string): Promise<void> {
    const url = `${ep.api}/${encodeURIComponent(slug)}`;
    const answer = await request(ep, "DELETE", url, REQUEST_LIMIT_MS);
    // A page that is already gone is what a revocation wants.
    if (!ok(answer.status) && answer.status !== 404) throw statusError(answer);
  }

  async function revokeSlug(slug: string): Promise<void> {
    await revokeWith(endpoint(), slug);
  }

  async function revokeNotePublication(note: NoteMeta): Promise<void> {
    if (!note.published) return;
    await revokeSlug(note.published.slug);
    deps.workspace.updateNote(note.id, { published: undefined });
  }

  /** The queue as stored; anything unknown is skipped, each slug once. */
  function readQueue(): QueueEntry[] {
    let value: unknown;
    try {
      value = JSON.parse(storage().getItem(PENDING_REVOCATIONS_KEY) ?? "[]");
    } catch {
      return [];
    }
    if (!Array.isArray(value)) return [];
    const seen = new Set<string>();
    const entries: QueueEntry[] = [];
    for (const item of value as unknown[]) {
      let entry: QueueEntry | null = null;
      if (text(item)) entry = item;
      else if (isRecord(item) && text(item.slug) && text(item.server)) {
        entry = { slug: item.slug, server: item.server };
        if (text(item.account)) entry.account = item.account;
      }
      if (!entry || seen.has(slugOfEntry(entry))) continue;
      seen.add(slugOfEntry(entry));
      entries.push(entry);
    }
    return entries;
  }

  function writeQueue(entries: QueueEntry[]): void {
    if (entries.length) storage().setItem(PENDING_REVOCATIONS_KEY, JSON.stringify(entries));
    else storage().removeItem(PENDING_REVOCATIONS_KEY);
  }

  /** The queued slugs. */
  function pendingRevocations(): string[] {
    return readQueue().map(slugOfEntry);
  }

  /**
   * Queues a page for withdrawal under the server and account it belongs to now: flushed under
   * another account, a DELETE would answer 404 and the page would stay public with no record left.
   * Settles once the queue would survive a crash: a purge that follows deletes the only other record.
   */
  async function queueRevocation(slug: string): Promise<void> {
    const entries = readQueue();
    if (!entries.some((entry) => slugOfEntry(entry) === slug)) {
      let entry: QueueEntry = slug;
      try {
        const ep = endpoint();
        entry = { slug, server: ep.server, ...(ep.accountId ? { account: ep.accountId } : {}) };
      } catch {
        // No endpoint now: the slug waits for whichever one comes, as before.
      }
      writeQueue([...entries, entry]);
    }
    // Queued already, perhaps by a write that is not kept yet.
    await deps.recordsKept();
  }

  async function flushPendingRevocations(): Promise<void> {
    try {
      const entries = readQueue();
      if (!entries.length) return;
      const revoked = new Set<string>();
      for (const entry of entries) {
        try {
          const ep = endpoint();
          if (
            typeof entry !== "string" &&
            (entry.server !== ep.server || entry.account !== ep.accountId)
          )
            continue;
          await revokeWith(ep, slugOfEntry(entry));
          revoked.add(slugOfEntry(entry));
        } catch {
          // Kept for the next start.
        }
      }
      // Read again: a purge may have queued more while the requests ran.
      writeQueue(readQueue().filter((entry) => !revoked.has(slugOfEntry(entry))));
    } catch {
      // Storage that cannot be read or written leaves the queue as it was.
    }
  }

  return {
    publicationState,
    publicationRemoteState,
    publishNote,
    revokeNotePublication,
    revokeSlug,
    queueRevocation,
    flushPendingRevocations,
    pendingRevocations,
  };
}

/** The publishing operations of one space and account. */
export type Publishing = ReturnType<typeof createPublishing>;
