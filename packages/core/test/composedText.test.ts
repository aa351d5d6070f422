import { describe, expect, it } from "vitest";
import { normalizeLinkTarget, prepareMarkdownImportFile, search } from "@mivo/core";

// "Мой план на ёлку" with й and ё written as a base letter and a combining mark, as PDF viewers
// and some systems' file names give them; the same text as typed.
const typed = "Мой план на ёлку";
const decomposed = typed.normalize("NFD");

describe("letters written as a base and a mark", () => {
  it("are not the typed letters byte for byte (the fixture holds)", () => {
    expect(decomposed).not.toBe(typed);
    expect(decomposed.length).toBeGreaterThan(typed.length);
  });

  it("name the same note in a wiki link", () => {
    expect(normalizeLinkTarget(decomposed)).toBe(normalizeLinkTarget(typed));
  });

  it("come in composed from a Markdown file's name, folder and text", () => {
    expect(prepareMarkdownImportFile(`${decomposed}/${decomposed}.md`, "")).toEqual({
      title: typed,
      tags: [typed],
      body: `# ${typed}`,
    });
    const text = `# ${typed}\nзаймёмся этим`;
    expect(prepareMarkdownImportFile("a.md", text.normalize("NFD")).body).toBe(text);
  });

  it("find typed text when searched for", () => {
    const doc = { id: "n", title: "Отчёт", tags: [], text: "Отчёт\nзаймёмся этим" };
    expect(search([doc], "займёмся".normalize("NFD")).map((hit) => hit.id)).toEqual(["n"]);
  });
});
