import { beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { createNoteLinks } from "../src/notes/linkIndex";
import { createTemplates } from "../src/notes/templates";
import { fillPlaceholders, isActiveNote, normalizeLinkTarget, noteBacklinks } from "@mivo/core";
import { localeTag, writeLanguage } from "../src/i18n";
import { freshIndexedDB } from "./idbKit";
import { openSpace, writeBody } from "./spaceKit";

beforeEach(() => {
  freshIndexedDB();
});

function setup() {
  const space = openSpace();
  const links = createNoteLinks({ workspace: space.workspace, texts: space.index });
  return { ...space, links };
}

describe("links of the open space", () => {
  it("builds backlinks from active notes only, with context", async () => {
    const { workspace, index, links } = setup();
    const target = workspace.createNote({ title: "Plan" });
    const live = workspace.createNote({ title: "Live" });
    const archived = workspace.createNote({ title: "Archived" });
    const trashed = workspace.createNote({ title: "Trashed" });
    for (const n of [live, archived, trashed]) await index.putText(n.id, `see [[plan]] here`);
    workspace.archiveNote(archived.id);
    workspace.trashNote(trashed.id);
    expect(JSON.parse(JSON.stringify(links.getLinkIndex().backlinks.get(target.id)))).toEqual([
      { noteId: live.id, title: "Live", context: "see plan here" },
    ]);
    workspace.trashNote(target.id);
    expect(links.getLinkIndex().backlinks.size).toBe(0);
  });

  it("rebuilds only after the document or an indexed text changed, telling subscribers", async () => {
    const { workspace, index, links } = setup();
    const a = workspace.createNote({ title: "A" });
    const b = workspace.createNote({ title: "B" });
    const first = links.getLinkIndex();
    expect(links.getLinkIndex()).toBe(first);
    const told = vi.fn();
    links.subscribeLinks(told);
    await index.putText(a.id, "[[B]]");
    expect(told).toHaveBeenCalledTimes(1);
    const second = links.getLinkIndex();
    expect(second).not.toBe(first);
    expect(second.backlinks.get(b.id)!.map((l) => l.noteId)).toEqual([a.id]);
    workspace.updateNote(b.id, { title: "C" });
    expect(told).toHaveBeenCalledTimes(2);
    expect(links.getLinkIndex().backlinks.size).toBe(0);
    links.dispose();
    workspace.updateNote(b.id, { title: "B" });
    expect(told).toHaveBeenCalledTimes(2);
  });

  it("keeps the links through changes that move no active title, and reads a changed text again", async () => {
    const { workspace, index, links } = setup();
    const a = workspace.createNote({ title: "A" });
    const b = workspace.createNote({ title: "B" });
    const c = workspace.createNote({ title: "C" });
    await index.putText(a.id, "[[B]]");
    await index.putText(c.id, "[[B]] and [[A]]");
    const first = links.getLinkIndex();
    const completions = links.completionTitles();
    workspace.updateNote(a.id, { tags: ["x"], updated: new Date(Date.now() + 1000).toISOString() });
    expect(links.getLinkIndex()).toBe(first);
    expect(links.completionTitles()).toEqual(completions);
    const from = (id: string) =>
      links
        .getLinkIndex()
        .backlinks.get(id)
        ?.map((l) => `${l.title}: ${l.context}`);
    workspace.updateNote(c.id, { title: "C2" });
    expect(links.getLinkIndex()).not.toBe(first);
    expect(from(b.id)).toEqual(["C2: B and A", "A: B"]);
    await index.putText(a.id, "no links now");
    expect(from(b.id)).toEqual(["C2: B and A"]);
    expect(from(a.id)).toEqual(["C2: B and A"]);
    workspace.archiveNote(c.id);
    expect(from(b.id)).toBeUndefined();
    expect(links.completionTitles().map((t) => t.title)).toEqual(["B", "A"]);
  });

  it("resolves titles regardless of case, spaces and checkbox markers; several are ambiguous", () => {
    const { workspace, links } = setup();
    const older = workspace.createNote({ title: "Weekly  Review" });
    const newer = workspace.createNote({ title: "weekly review" });
    const task = workspace.createNote({ title: "- [ ] Call Bob" });
    const gone = workspace.createNote({ title: "Gone" });
    workspace.trashNote(gone.id);
    expect(links.resolveTitleCandidates(" WEEKLY review ")).toEqual([newer.id, older.id]);
    expect(links.resolveTitleCandidates("call bob")).toEqual([task.id]);
    expect(links.resolveTitleCandidates("Gone")).toEqual([]);
    expect(links.resolveTitleCandidates("  ")).toEqual([]);
  });

  it("offers every active titled note but the current one for completion", () => {
    const { workspace, links } = setup();
    const a = workspace.createNote({ title: "- [x] Alpha [[Beta]]" });
    const b = workspace.createNote({ title: "Beta" });
    workspace.createNote({ title: "   " });
    const archived = workspace.createNote({ title: "Old" });
    workspace.archiveNote(archived.id);
    expect(links.completionTitles(b.id)).toEqual([{ id: a.id, title: "Alpha Beta" }]);
    expect(links.completionTitles().map((c) => c.id)).toEqual([b.id, a.id]);
  });
});

describe("one note's backlinks kept up to date", () => {
  // Titles that collide once keyed (case, blanks, a checkbox marker), and texts that link to them,
  // twice or not at all, some inside code.
  const TITLES = ["Plan", "plan ", "- [ ] Plan", "Review", "Weekly  review", "", "Other", "Zeta"];
  const TARGETS = ["plan", "REVIEW", "weekly review", "other", "zeta", "nothing"];

  // Even seeds run in a damaged space: one entry repeats another's id.
  it.each([1, 2, 3, 4])(
    "equal to a pass over every note after random steps (seed %i)",
    async (seed) => {
      let state = seed;
      const random = (n: number) => {
        state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
        return state % n;
      };
      const pick = <T>(xs: readonly T[]) => xs[random(xs.length)]!;
      const { workspace, index, links } = setup();
      const ids: string[] = [];
      const fresh = () => {
        const sources = workspace
          .listNotes()
          .filter(isActiveNote)
          .map((n) => ({ id: n.id, title: n.title, text: index.indexedText(n.id) }));
        return (id: string) => JSON.parse(JSON.stringify(noteBacklinks(id, sources)));
      };
      for (let step = 0; step < 120; step++) {
        const roll = random(11);
        if (step === 4 && seed % 2 === 0) {
          workspace.transact(() => {
            const twin = new Y.Map<unknown>();
            twin.set("id", ids[0]);
            twin.set("title", pick(TITLES));
            workspace.notes.set("twin", twin as never);
          });
        }
        if (ids.length < 4 || roll === 0)
          ids.push(workspace.createNote({ title: pick(TITLES) }).id);
        else if (roll <= 3) workspace.updateNote(pick(ids), { title: pick(TITLES) });
        else if (roll <= 6) {
          const parts = Array.from({ length: random(4) }, () =>
            random(4) === 0 ? `\`[[${pick(TARGETS)}]]\`` : `see [[${pick(TARGETS)}]]`,
          );
          await index.putText(pick(ids), parts.join(" and "));
        } else if (roll === 7) workspace.trashNote(pick(ids));
        else if (roll === 8) workspace.restoreNote(pick(ids));
        else if (roll === 9) workspace.archiveNote(pick(ids));
        else {
          const id = pick(ids.slice(1));
          workspace.purgeNote(id);
          ids.splice(ids.indexOf(id), 1);
        }
        // Asked in a different order each time, and only now and then, as views ask.
        if (random(3) === 0) continue;
        const expected = fresh();
        for (const id of [...ids].sort(() => random(3) - 1)) {
          expect(JSON.parse(JSON.stringify(links.backlinksOf(id))), `step ${step}`).toEqual(
            expected(id),
          );
        }
        for (const target of TARGETS) {
          const keyed = workspace
            .listNotes()
            .filter(
              (n) =>
                isActiveNote(n) && normalizeLinkTarget(n.title) === normalizeLinkTarget(target),
            )
            .map((n) => n.id);
          expect(links.resolveTitleCandidates(target)).toEqual(keyed);
        }
      }
    },
  );
});

describe("templates", () => {
  it("lists live template notes and fills a template's placeholders in the interface locale", async () => {
    const { workspace, store } = openSpace();
    const template = workspace.createNote({ title: "Daily", tags: ["templates/daily"] });
    const trashed = workspace.createNote({ title: "Old", tags: ["templates"] });
    workspace.createNote({ title: "Plain" });
    workspace.trashNote(trashed.id);
    await writeBody(store, template.id, "# {{date}}\n{{time}} {{date}}");
    const templates = createTemplates({ workspace, withNoteBody: store.withNoteBody });
    expect(templates.templateNotes().map((n) => n.id)).toEqual([template.id]);
    const now = new Date(2026, 2, 9, 7, 5);
    expect(await templates.renderTemplate(template, now)).toBe(
      fillPlaceholders("# {{date}}\n{{time}} {{date}}", now, localeTag()),
    );
    expect(await templates.renderTemplate(template, now)).toContain("07:05");
    expect(await templates.renderTemplate({ id: "01HV0000000000000000000099" }, now)).toBe("");
  });

  it.each([
    ["kk-Cyrl", "Күн: 2026 ж. 9 нау., 07:05"],
    // The template's own words stay as written; only the filled date is in Latin letters.
    ["kk-Latn", "Күн: 2026 j. 9 nau., 07:05"],
  ] as const)("in %s, the date is Kazakh whatever the engine's data", async (language, want) => {
    const { workspace, store } = setup();
    const template = workspace.createNote({ title: "T", tags: ["templates"] });
    await writeBody(store, template.id, "Күн: {{date}}, {{time}}");
    const templates = createTemplates({ workspace, withNoteBody: store.withNoteBody });
    writeLanguage(language);
    try {
      expect(await templates.renderTemplate(template, new Date(2026, 2, 9, 7, 5))).toBe(want);
    } finally {
      writeLanguage("en");
    }
  });

  it("a template with CR LF and CR line breaks is rendered with LF ones", async () => {
    const { workspace, store } = setup();
    const template = workspace.createNote({ title: "T", tags: ["templates"] });
    await writeBody(store, template.id, "# Day\r\n- [ ] one\rend\r\n");
    const templates = createTemplates({ workspace, withNoteBody: store.withNoteBody });
    expect(await templates.renderTemplate(template)).toBe("# Day\n- [ ] one\nend\n");
  });
});
