import type { IncomingMessage } from "node:http";
import { randomBytes } from "node:crypto";
import { HttpError, bearerToken, readJsonBody, requireStrings, type Answer } from "./http";

// The publishing side of the fake: finished HTML in, a public page out under "/p/<slug>".

interface Publication {
  owner: string;
  noteId: string;
  title: string;
  html: string;
  publishedAt: string;
  updatedAt: string;
  removed: { removedAt: string; reason: string | null } | null;
}

/** Who a bearer token publishes as, or null when the token is not accepted. */
export type PublisherOf = (token: string) => { owner: string; canPublish: boolean } | null;

const API = "/api/published";

function escapeHtml(text: string): string {
  return text.replace(
    /[&<>"]/g,
    (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]!,
  );
}

export class PublishingService {
  private readonly pages = new Map<string, Publication>();
  /** Pages whose HTML is longer than this are refused with 413. */
  maxHtmlChars = 8 * 1024 * 1024;

  constructor(private readonly publisherOf: PublisherOf) {}

  /** A moderator removes a page (a switch). */
  removeByModerator(slug: string, reason: string | null): void {
    const page = this.pages.get(slug);
    if (page) page.removed = { removedAt: new Date().toISOString(), reason };
  }

  /** Removes every page of an owner; how many there were. */
  dropOwner(owner: string): number {
    const slugs = [...this.pages].filter(([, p]) => p.owner === owner).map(([slug]) => slug);
    for (const slug of slugs) this.pages.delete(slug);
    return slugs.length;
  }

  /** The stored page, for tests. */
  page(slug: string): Readonly<Publication> | undefined {
    return this.pages.get(slug);
  }

  /** Answers "/api/published…" and "/p/…"; null for any other path. */
  async handle(req: IncomingMessage, url: URL): Promise<Answer | null> {
    const method = req.method ?? "GET";
    const path = url.pathname;
    if (path.startsWith("/p/") && method === "GET")
      return this.publicPage(decodeURIComponent(path.slice(3)));
    if (path !== API && !path.startsWith(`${API}/`)) return null;
    const token = bearerToken(req);
    const publisher = token ? this.publisherOf(token) : null;
    if (!publisher) throw new HttpError(401, "unauthorized");
    if (path === API && method === "POST") {
      if (!publisher.canPublish) throw new HttpError(403, "publishing-disabled");
      return this.publish(publisher.owner, await readJsonBody(req));
    }
    const slug = decodeURIComponent(path.slice(API.length + 1));
    const page = this.pages.get(slug);
    if (!page || page.owner !== publisher.owner) throw new HttpError(404, "not-found");
    if (method === "GET") {
      if (page.removed) return { status: 410, body: page.removed };
      return {
        status: 200,
        body: { slug, publishedAt: page.publishedAt, updatedAt: page.updatedAt },
      };
    }
    if (method === "DELETE") {
      this.pages.delete(slug);
      return { status: 200, body: { ok: true } };
    }
    return null;
  }

  private publish(owner: string, b: Record<string, unknown>): Answer {
    requireStrings(b, "noteId", "title", "html");
    if (b.slug !== undefined && typeof b.slug !== "string")
      throw new HttpError(400, "invalid-request");
    if ((b.html as string).length > this.maxHtmlChars) throw new HttpError(413, "too-large");
    const now = new Date().toISOString();
    let slug = b.slug as string | undefined;
    if (slug !== undefined) {
      const page = this.pages.get(slug);
      if (!page || page.owner !== owner) throw new HttpError(404, "not-found");
      if (page.removed) throw new HttpError(410, "removed", page.removed);
      Object.assign(page, { title: b.title, html: b.html, noteId: b.noteId, updatedAt: now });
      return { status: 200, body: { slug, publishedAt: page.publishedAt, updatedAt: now } };
    }
    slug = randomBytes(9).toString("base64url");
    this.pages.set(slug, {
      owner,
      noteId: b.noteId as string,
      title: b.title as string,
      html: b.html as string,
      publishedAt: now,
      updatedAt: now,
      removed: null,
    });
    return { status: 200, body: { slug, publishedAt: now, updatedAt: now } };
  }

  private publicPage(slug: string): Answer {
    const page = this.pages.get(slug);
    if (!page) return { status: 404, text: { type: "text/plain", content: "Not found" } };
    if (page.removed) return { status: 410, text: { type: "text/plain", content: "Removed" } };
    // The client sends finished HTML; the page itself runs no scripts.
    const content = `<!doctype html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="script-src 'none'"><title>${escapeHtml(page.title)}</title></head><body>${page.html}</body></html>`;
    return { status: 200, text: { type: "text/html; charset=utf-8", content } };
  }
}
