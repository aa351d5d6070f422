import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { normalizeLinkTarget, Workspace, type NoteMeta } from "@mivo/core";
import { startFakeServices, type FakeServices } from "@mivo/fake-services";
import { publishingAddresses, resolveEndpoint } from "../../src/publish/endpoint";
import {
  createPublishing,
  noteContentHash,
  PENDING_REVOCATIONS_KEY,
  watchReplacedPublications,
  type PublishingDeps,
} from "../../src/publish/publishing";
import { MemoryStorage } from "../fixtures/memoryStorage";
import { plainAccount } from "../cloud/fakeAccount";
import { timerSet } from "../timers";

// Publishing against the real fake over HTTP; fake timers only where a limit must pass.

let fake: FakeServices;
beforeAll(async () => {
  fake = await startFakeServices();
});
afterAll(() => fake.close());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

let tokens = 0;
type Account = ReturnType<PublishingDeps["readCloudAccount"]>;

/**
 * A space of notes with bodies, publishing as a hand-made token (or as `account`); with `token`,
 * another device of that publisher, its own copy of the space.
 */
function space(account: Account | "settings" = "settings", token = `publisher-${++tokens}`) {
  const workspace = new Workspace("s");
  const bodies = new Map<string, Y.Text>();
  const storage = new MemoryStorage();
  storage.setItem("mivo:sync", JSON.stringify({ url: fake.syncUrl, token, enabled: true }));
  let current: Account = account === "settings" ? null : account;
  const publishing = createPublishing({
    workspace,
    withNoteBody: async (id, reader) => reader(bodies.get(id) ?? new Y.Text()),
    resolveTitleCandidates: (target) =>
      workspace
        .listNotes()
        .filter((n) => normalizeLinkTarget(n.title) === normalizeLinkTarget(target))
        .map((n) => n.id),
    readCloudAccount: () => current,
    storage: () => storage,
    // Memory keeps nothing across a crash, and has nothing to wait for.
    recordsKept: async () => {},
  });
  const note = (title: string, text: string): NoteMeta => {
    const made = workspace.createNote({ title });
    const doc = new Y.Doc();
    doc.getText("md").insert(0, text);
    bodies.set(made.id, doc.getText("md"));
    return made;
  };
  const edit = (id: string, text: string) => {
    const md = bodies.get(id)!;
    md.delete(0, md.length);
    md.insert(0, text);
  };
  const fresh = (id: string) => workspace.getNote(id)!;
  const signIn = (next: Account) => (current = next);
  // What the page does with a page a merge left without its note.
  const withdrawals: Promise<void>[] = [];
  watchReplacedPublications(workspace, (slug) => {
    withdrawals.push(publishing.queueRevocation(slug).then(publishing.flushPendingRevocations));
  });
  const withdrawn = () => Promise.all(withdrawals.splice(0));
  return { workspace, bodies, storage, token, publishing, note, edit, fresh, signIn, withdrawn };
}

/** Two devices' copies of a space exchange what each lacks, as sync does. */
function meet(a: Workspace, b: Workspace): void {
  const fromA = Y.encodeStateAsUpdate(a.doc, Y.encodeStateVector(b.doc));
  const fromB = Y.encodeStateAsUpdate(b.doc, Y.encodeStateVector(a.doc));
  Y.applyUpdate(b.doc, fromA);
  Y.applyUpdate(a.doc, fromB);
}

async function message(call: Promise<unknown>): Promise<string> {
  const error = await call.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(Error);
  return (error as Error).message;
}

describe("the endpoint", () => {
  const INVALID = "The server address is not valid.";
  it.each([
    ["wss://pub.example:8443/some/path?q=1#frag", "https://pub.example:8443/"],
    ["https://pub.example", "https://pub.example/"],
    ["ws://127.0.0.1:8787/sync", "http://127.0.0.1:8787/"],
    ["http://localhost:1234/x", "http://localhost:1234/"],
    ["ws://[::1]:9/", "http://[::1]:9/"],
  ])("%s → %s", (address, server) => {
    expect(publishingAddresses(address)).toEqual({
      server,
      api: `${server}api/published`,
      pageBase: `${server}p/`,
    });
  });

  it.each(["ws://192.168.1.20/sync", "http://pub.example", "ftp://pub.example", "not a url", ""])(
    "refuses %j: a plain address off this machine would carry the token in clear",
    (address) => expect(() => publishingAddresses(address)).toThrow(INVALID),
  );

  it("takes the account first, then enabled settings with both address and token", () => {
    const storage = new MemoryStorage();
    const account = { serverUrl: "https://a.example/x", token: "t", account: { id: "A" } };
    expect(resolveEndpoint(account, storage)).toMatchObject({
      server: "https://a.example/",
      accountId: "A",
    });
    const NEEDS = "Publishing needs a Mivo account. Create one in Settings → Account.";
    expect(() => resolveEndpoint(null, storage)).toThrow(NEEDS);
    for (const settings of [
      { url: "https://s.example", token: "t", enabled: false },
      { url: "https://s.example", token: " ", enabled: true },
      { url: "", token: "t", enabled: true },
    ]) {
      storage.setItem("mivo:sync", JSON.stringify(settings));
      expect(() => resolveEndpoint(null, storage)).toThrow(NEEDS);
    }
    storage.setItem(
      "mivo:sync",
      JSON.stringify({ url: "wss://s.example/sync", token: "t", enabled: true }),
    );
    expect(resolveEndpoint(null, storage)).toEqual({
      server: "https://s.example/",
      api: "https://s.example/api/published",
      pageBase: "https://s.example/p/",
      token: "t",
    });
  });
});

describe("publishing", () => {
  it("sends the body's fields in order, the slug only when republishing, and keeps the record", async () => {
    const s = space();
    const a = s.note("", "# Hello\n\n```js\nconst x = 1;\n```\n");
    const seen = vi.spyOn(globalThis, "fetch");
    const first = await s.publishing.publishNote(a);
    const sent = JSON.parse(seen.mock.calls[0]![1]!.body as string) as Record<string, unknown>;
    expect(Object.keys(sent)).toEqual(["noteId", "title", "html"]);
    expect(sent).toMatchObject({ noteId: a.id, title: "Hello" });
    expect(sent.html).toContain('<span class="tok-keyword">const</span>');
    expect(seen.mock.calls[0]![1]!.headers).toMatchObject({
      authorization: `Bearer ${s.token}`,
      "content-type": "application/json",
    });
    expect(first.url).toBe(`${fake.origin}/p/${encodeURIComponent(first.publication.slug)}`);
    expect(s.fresh(a.id).published).toEqual(first.publication);
    expect((await s.publishing.publicationState(s.fresh(a.id))).changed).toBe(false);

    s.edit(a.id, "changed");
    const state = await s.publishing.publicationState(s.fresh(a.id));
    expect(state).toMatchObject({ source: "changed", changed: true, url: first.url });
    const again = await s.publishing.publishNote(s.fresh(a.id));
    const resent = JSON.parse(seen.mock.calls[1]![1]!.body as string) as Record<string, unknown>;
    expect(Object.keys(resent)).toEqual(["noteId", "title", "html", "slug"]);
    expect(again.publication.slug).toBe(first.publication.slug);
    expect(fake.publishing.page(first.publication.slug)?.html).toContain("changed");
  });

  it.each([
    { when: "first published", before: false, text: "# New title\nbody", title: "New title" },
    { when: "updated", before: true, text: "# New title\nbody", title: "New title" },
    { when: "updated emptied", before: true, text: "", title: "Untitled" },
  ])(
    "takes the title of the text it sends when $when before the note's title follows it",
    async ({ before, text, title }) => {
      const s = space();
      const a = s.note("Old title", "# Old title\nbody");
      if (before) await s.publishing.publishNote(a);
      // The editor stores the title a moment after the text; the press comes in between.
      s.edit(a.id, text);
      const { publication } = await s.publishing.publishNote(s.fresh(a.id));
      expect(fake.publishing.page(publication.slug)?.title).toBe(title);
      s.workspace.updateNote(a.id, { title: title === "Untitled" ? "" : title });
      expect((await s.publishing.publicationState(s.fresh(a.id))).changed).toBe(false);
    },
  );

  it("links a published note by its page, and marks the linking page out of date when it changes", async () => {
    const s = space();
    const a = s.note("A", "See [[B]] and [[Twin]] and [[Nowhere]].");
    const b = s.note("B", "b");
    s.note("Twin", "1");
    s.note("twin", "2");
    expect((await s.publishing.publicationState(a)).changed).toBe(true);
    const { publication } = await s.publishing.publishNote(a);
    const before = await s.publishing.publicationState(s.fresh(a.id));
    expect(before.changed).toBe(false);

    const bPage = await s.publishing.publishNote(b);
    const after = await s.publishing.publicationState(s.fresh(a.id));
    expect(after.changed).toBe(true);
    // Two notes share "Twin": no reader of a static page could choose, so it counts as unpublished.
    const lines = `B\t${bPage.publication.slug}\nNowhere\t\nTwin\t`;
    expect(after.currentHash).toBe(await noteContentHash(`${after.source}\u0000${lines}`));

    await s.publishing.publishNote(s.fresh(a.id));
    const html = fake.publishing.page(publication.slug)!.html;
    expect(html).toContain(`href="${bPage.url}"`);
    expect(html).not.toMatch(/href="[^"]*Twin/);
    expect(html).toContain("Twin");

    await s.publishing.revokeNotePublication(s.fresh(b.id));
    expect(s.fresh(b.id).published).toBeUndefined();
    expect((await s.publishing.publicationState(s.fresh(a.id))).changed).toBe(true);
  });

  it("turns each refusal into its sentence", async () => {
    const { session, account } = await plainAccount(fake.origin);
    const s = space({ serverUrl: fake.origin, token: session.token, account });
    const a = s.note("A", "a");
    const { publication } = await s.publishing.publishNote(a);

    fake.publishing.removeByModerator(publication.slug, "  spam  ");
    expect(await message(s.publishing.publishNote(s.fresh(a.id)))).toBe(
      "The publication was removed by a moderator. Reason: spam",
    );
    const lost = s.note("Lost", "l");
    s.workspace.updateNote(lost.id, { published: { ...publication, slug: "nobody-has-this" } });
    expect(await message(s.publishing.publishNote(s.fresh(lost.id)))).toBe(
      "The published snapshot was not found.",
    );
    fake.publishing.maxHtmlChars = 10;
    try {
      expect(await message(s.publishing.publishNote(s.note("Big", "long enough")))).toBe(
        "This note is too large to publish.",
      );
    } finally {
      fake.publishing.maxHtmlChars = 8 * 1024 * 1024;
    }
    fake.failHttp("/api/published", { status: 500 }, session.token);
    try {
      expect(await message(s.publishing.revokeSlug(publication.slug))).toBe(
        "The publishing server answered with error 500.",
      );
    } finally {
      fake.failHttp("/api/published", null, session.token);
    }
    fake.accounts.setCanPublish(account.id, false);
    expect(await message(s.publishing.publishNote(s.note("C", "c")))).toBe(
      "Publishing is not enabled for this account yet.",
    );
    fake.revokeToken(session.token);
    expect(await message(s.publishing.publishNote(s.note("D", "d")))).toBe(
      "The server did not accept this account. Try signing in again.",
    );
    // Moderation never touches the record.
    expect(s.fresh(a.id).published).toEqual(publication);
  });

  it("says the server is not responding when it stalls mid-answer, body included", async () => {
    const s = space();
    const a = s.note("A", "a");
    fake.failHttp("/api/published", "stall", s.token);
    try {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      const timers = vi.spyOn(globalThis, "setTimeout");
      let settled = false;
      const call = message(s.publishing.publishNote(a)).finally(() => (settled = true));
      // The limit starts only once the request is under way, after the note is read and sealed.
      await timerSet(timers, 30_000);
      await vi.advanceTimersByTimeAsync(29_000);
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1_000);
      expect(await call).toBe("The publishing server is not responding.");
    } finally {
      fake.failHttp("/api/published", null, s.token);
    }
  });
});

describe("the state check", () => {
  it("reads active, missing and removed, and never takes silence for removal", async () => {
    const s = space();
    const a = s.note("A", "a");
    expect(await s.publishing.publicationRemoteState(a)).toEqual({ state: "missing" });
    const { publication } = await s.publishing.publishNote(a);
    const published = s.fresh(a.id);
    expect(await s.publishing.publicationRemoteState(published)).toEqual({ state: "active" });

    fake.publishing.removeByModerator(publication.slug, "spam");
    expect(await s.publishing.publicationRemoteState(published)).toMatchObject({
      state: "removed",
      reason: "spam",
      removedAt: fake.publishing.page(publication.slug)!.removed!.removedAt,
    });

    fake.failHttp("/api/published/", { status: 410, page: "" }, s.token);
    const before = Date.now();
    const bare = await s.publishing.publicationRemoteState(published);
    expect(bare).toMatchObject({ state: "removed", reason: null });
    expect(Date.parse((bare as { removedAt: string }).removedAt)).toBeGreaterThanOrEqual(
      before - 1000,
    );

    fake.failHttp("/api/published/", "hang", s.token);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const timers = vi.spyOn(globalThis, "setTimeout");
    let settled = false;
    const hung = s.publishing.publicationRemoteState(published).finally(() => (settled = true));
    await timerSet(timers, 4_000);
    await vi.advanceTimersByTimeAsync(3_900);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(100);
    expect(await hung).toEqual({ state: "unknown" });
    vi.useRealTimers();
    fake.failHttp("/api/published/", null, s.token);

    s.storage.removeItem("mivo:sync");
    expect(await s.publishing.publicationRemoteState(published)).toEqual({ state: "unknown" });
    expect((await s.publishing.publicationState(published)).url).toBeNull();

    const other = space();
    const theirs = { ...a, published: publication };
    expect(await other.publishing.publicationRemoteState(theirs)).toEqual({ state: "missing" });
  });
});

describe("the revocation queue", () => {
  it("stores a slug once, counts 404 as revoked and keeps exactly what failed", async () => {
    const s = space();
    const pages = [];
    for (const title of ["one", "two", "three"])
      pages.push((await s.publishing.publishNote(s.note(title, title))).publication.slug);
    await s.publishing.queueRevocation(pages[0]!);
    await s.publishing.queueRevocation(pages[0]!);
    await s.publishing.queueRevocation(pages[1]!);
    await s.publishing.queueRevocation("never-published");
    expect(s.publishing.pendingRevocations()).toEqual([pages[0], pages[1], "never-published"]);

    fake.failHttp(`/api/published/${pages[1]}`, { status: 503 }, s.token);
    await s.publishing.flushPendingRevocations();
    expect(s.publishing.pendingRevocations()).toEqual([pages[1]]);
    expect(fake.publishing.page(pages[0]!)).toBeUndefined();

    fake.failHttp(`/api/published/${pages[1]}`, null, s.token);
    await s.publishing.flushPendingRevocations();
    expect(s.storage.getItem(PENDING_REVOCATIONS_KEY)).toBeNull();
    expect(fake.publishing.page(pages[2]!)).toBeDefined();
  });

  it("flushes an entry only under the server and account it was queued under", async () => {
    const x = { serverUrl: fake.origin, token: `x-${++tokens}`, account: { id: "X" } };
    const y = { serverUrl: fake.origin, token: `y-${++tokens}`, account: { id: "Y" } };
    const s = space(x);
    const { publication } = await s.publishing.publishNote(s.note("A", "a"));
    await s.publishing.queueRevocation(publication.slug);

    s.signIn(y);
    await s.publishing.flushPendingRevocations();
    expect(s.publishing.pendingRevocations()).toEqual([publication.slug]);
    s.signIn(null);
    await s.publishing.flushPendingRevocations();
    expect(s.publishing.pendingRevocations()).toEqual([publication.slug]);
    expect(fake.publishing.page(publication.slug)).toBeDefined();

    s.signIn(x);
    await s.publishing.flushPendingRevocations();
    expect(s.publishing.pendingRevocations()).toEqual([]);
    expect(fake.publishing.page(publication.slug)).toBeUndefined();
  });

  it("reads bare slugs written before and ignores what it does not know", async () => {
    const s = space();
    const { publication } = await s.publishing.publishNote(s.note("A", "a"));
    s.storage.setItem(
      PENDING_REVOCATIONS_KEY,
      JSON.stringify([publication.slug, 3, { slug: 1 }, null, publication.slug]),
    );
    expect(s.publishing.pendingRevocations()).toEqual([publication.slug]);
    await s.publishing.flushPendingRevocations();
    expect(fake.publishing.page(publication.slug)).toBeUndefined();
    expect(s.storage.getItem(PENDING_REVOCATIONS_KEY)).toBeNull();
    s.storage.setItem(PENDING_REVOCATIONS_KEY, "{not json");
    await s.publishing.flushPendingRevocations();
    expect(s.publishing.pendingRevocations()).toEqual([]);
  });
});

describe("one note published on two devices apart", () => {
  /** Two devices of one publisher, both holding one note "N". */
  async function twoDevices() {
    const a = space();
    const b = space("settings", a.token);
    const note = a.note("N", "text");
    meet(a.workspace, b.workspace);
    b.bodies.set(note.id, a.bodies.get(note.id)!);
    return { a, b, id: note.id };
  }

  it("keeps one page, and the page of the record that lost is withdrawn", async () => {
    const { a, b, id } = await twoDevices();
    const fromA = (await a.publishing.publishNote(a.fresh(id))).publication.slug;
    const fromB = (await b.publishing.publishNote(b.fresh(id))).publication.slug;
    meet(a.workspace, b.workspace);
    await Promise.all([a.withdrawn(), b.withdrawn()]);

    const kept = a.fresh(id).published!.slug;
    expect(b.fresh(id).published!.slug).toBe(kept);
    const lost = kept === fromA ? fromB : fromA;
    expect(fake.publishing.page(kept)).toBeDefined();
    expect(fake.publishing.page(lost)).toBeUndefined();
    expect([...a.publishing.pendingRevocations(), ...b.publishing.pendingRevocations()]).toEqual(
      [],
    );
  });

  it("an update of a page that another device revoked meanwhile leaves a record the service calls missing", async () => {
    const { a, b, id } = await twoDevices();
    const first = (await a.publishing.publishNote(a.fresh(id))).publication.slug;
    meet(a.workspace, b.workspace);
    b.edit(id, "updated on B");
    await b.publishing.publishNote(b.fresh(id));
    await a.publishing.revokeNotePublication(a.fresh(id));
    // The update set the record that the revocation removed: the record stays, its page is gone.
    meet(a.workspace, b.workspace);
    expect(a.fresh(id).published?.slug).toBe(first);
    expect(await a.publishing.publicationRemoteState(a.fresh(id))).toEqual({ state: "missing" });
    expect(await message(a.publishing.publishNote(a.fresh(id)))).toBe(
      "The published snapshot was not found.",
    );
    // Revoking clears the record, and the note publishes anew.
    await a.publishing.revokeNotePublication(a.fresh(id));
    const again = await a.publishing.publishNote(a.fresh(id));
    expect(fake.publishing.page(again.publication.slug)?.html).toContain("updated on B");
  });
});
