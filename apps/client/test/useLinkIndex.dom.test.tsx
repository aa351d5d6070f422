import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { foldCase, Workspace } from "@mivo/core";
import { createNoteLinks } from "../src/notes/linkIndex";
import { useLinkIndex } from "../src/notes/useLinkIndex";

/** Indexed texts held in memory, as the note-text index keeps them. */
function memoryTexts() {
  const texts = new Map<string, string>();
  const listeners = new Set<() => void>();
  let version = 0;
  return {
    indexedText: (id: string) => texts.get(id) ?? "",
    indexedFoldedText: (id: string) => foldCase(texts.get(id) ?? ""),
    indexedTextVersion: () => version,
    // Keeps no record: the links read every text again.
    indexedTextsChangedSince: () => null,
    subscribeIndexedText: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(id: string, text: string) {
      texts.set(id, text);
      version++;
      for (const listener of listeners) listener();
    },
  };
}

describe("useLinkIndex", () => {
  it("re-renders with new backlinks after a text or a title changes", () => {
    const workspace = new Workspace("default");
    const texts = memoryTexts();
    const links = createNoteLinks({ workspace, texts });
    const source = workspace.createNote({ title: "Source" });
    const target = workspace.createNote({ title: "Target" });
    const { result } = renderHook(() => useLinkIndex(links).backlinks.get(target.id)?.length ?? 0);
    expect(result.current).toBe(0);
    act(() => texts.set(source.id, "[[target]] and [[Renamed]]"));
    expect(result.current).toBe(1);
    act(() => workspace.updateNote(target.id, { title: "Renamed" }));
    expect(result.current).toBe(1);
    act(() => workspace.trashNote(source.id));
    expect(result.current).toBe(0);
  });
});
