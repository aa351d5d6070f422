import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, renderHook } from "@testing-library/react";
import { Workspace } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { useNoteText } from "../src/hooks/useNoteText";
import { useQuery } from "../src/hooks/useQuery";

let workspace: Workspace;
let bodyLoads: Map<string, { resolve(): void; reject(e: Error): void; promise: Promise<void> }>;

// The views' binding over a live Workspace; body loads settle when the test says so.
beforeEach(() => {
  workspace = new Workspace("s1");
  bodyLoads = new Map();
  bindPageSpace({
    workspace,
    openNoteBody(noteId) {
      let load = bodyLoads.get(noteId);
      if (!load) {
        let resolve!: () => void;
        let reject!: (e: Error) => void;
        const promise = new Promise<void>((res, rej) => ((resolve = res), (reject = rej)));
        bodyLoads.set(noteId, (load = { resolve, reject, promise }));
      }
      return {
        md: workspace.noteText(noteId),
        loaded: load.promise,
        durable: async () => {},
        replaced: new Promise<void>(() => {}),
        release: async () => {},
      };
    },
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("useQuery", () => {
  it("follows the root document and ignores typing in a note body", () => {
    const note = workspace.createNote();
    const body = workspace.noteText(note.id);
    let renders = 0;
    function Titles() {
      renders++;
      const titles = useQuery(() =>
        workspace
          .listNotes()
          .map((n) => n.title)
          .join("|"),
      );
      return <p>{titles}</p>;
    }
    const { container } = render(<Titles />);
    const before = renders;
    act(() => body.insert(0, "# Typed in the body"));
    expect(renders).toBe(before);
    act(() => void workspace.createNote());
    expect(renders).toBe(before + 1);
    expect(container.textContent?.split("|")).toHaveLength(2);
  });

  it("recomputes when a dependency changes", () => {
    const { result, rerender } = renderHook(({ n }) => useQuery(() => n * 2, [n]), {
      initialProps: { n: 1 },
    });
    rerender({ n: 4 });
    expect(result.current).toBe(8);
  });

  it("with `same`, reads a change once, keeps a same one undrawn, and follows a dependency moved with it", () => {
    let reads = 0;
    let renders = 0;
    function Count({ prefix }: { prefix: string }) {
      renders++;
      const n = useQuery(
        () => {
          reads++;
          return workspace.listNotes().filter((note) => note.title.startsWith(prefix)).length;
        },
        [prefix],
        { same: (was, now) => was === now },
      );
      return <p>{n}</p>;
    }
    const { container, rerender } = render(<Count prefix="a" />);
    const cases: { step: () => void; text: string; reads: number; drawn: boolean }[] = [
      { step: () => void workspace.createNote({ title: "b1" }), text: "0", reads: 1, drawn: false },
      { step: () => void workspace.createNote({ title: "a1" }), text: "1", reads: 1, drawn: true },
      {
        step: () => {
          void workspace.createNote({ title: "a2" });
          rerender(<Count prefix="b" />);
        },
        text: "1",
        reads: 2,
        drawn: true,
      },
    ];
    for (const { step, text, reads: wanted, drawn } of cases) {
      const [readsBefore, rendersBefore] = [reads, renders];
      act(step);
      expect(container.textContent).toBe(text);
      expect(reads - readsBefore).toBe(wanted);
      expect(renders > rendersBefore).toBe(drawn);
    }
  });
});

describe("useNoteText", () => {
  it("gives the text once loaded, then again after the quiet period", async () => {
    vi.useFakeTimers();
    const note = workspace.createNote();
    workspace.noteText(note.id).insert(0, "first");
    const { result } = renderHook(() => useNoteText(note.id, 120));
    expect(result.current).toBe("");
    await act(async () => bodyLoads.get(note.id)!.resolve());
    expect(result.current).toBe("first");
    act(() => workspace.noteText(note.id).insert(5, " second"));
    act(() => vi.advanceTimersByTime(100));
    act(() => workspace.noteText(note.id).insert(12, " third"));
    act(() => vi.advanceTimersByTime(100));
    expect(result.current).toBe("first");
    act(() => vi.advanceTimersByTime(20));
    expect(result.current).toBe("first second third");
  });

  it("is empty without a note, and stops following once left", async () => {
    vi.useFakeTimers();
    const note = workspace.createNote();
    const { result, rerender } = renderHook(({ id }) => useNoteText(id), {
      initialProps: { id: note.id as string | null },
    });
    await act(async () => bodyLoads.get(note.id)!.resolve());
    rerender({ id: null });
    act(() => workspace.noteText(note.id).insert(0, "late"));
    act(() => vi.advanceTimersByTime(1_000));
    expect(result.current).toBe("");
  });

  it("stays quiet when the body fails to load", async () => {
    const note = workspace.createNote();
    const { result } = renderHook(() => useNoteText(note.id));
    await act(async () => bodyLoads.get(note.id)!.reject(new Error("broken")));
    expect(result.current).toBe("");
  });
});

describe("useStorageFailure", () => {
  it("re-renders when the page's storage failure is recorded, and keeps the first", async () => {
    vi.resetModules();
    const { useStorageFailure } = await import("../src/hooks/useStorageFailure");
    const { reportStorageFailure } = await import("../src/storage/storageFailure");
    const { result } = renderHook(() => useStorageFailure());
    expect(result.current).toBeNull();
    act(() => reportStorageFailure({ kind: "root" }, new Error("disk full")));
    act(() => reportStorageFailure({ kind: "note", noteId: "n" }, new Error("later")));
    expect(result.current).toEqual({ scope: { kind: "root" }, message: "disk full" });
  });
});
