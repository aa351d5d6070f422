import { afterEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ComposerInput } from "../src/ui/ComposerInput";
import { InlineNameField } from "../src/ui/InlineNameField";
import { MenuItem, openOnPress, PointerMenu } from "../src/ui/PointerMenu";
import { placeAtPoint, placePopover } from "../src/ui/popoverPlacement";
import { useArmedConfirm } from "../src/ui/useArmedConfirm";
import { useBusyRunner } from "../src/ui/useBusyRunner";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const VIEW = { width: 400, height: 300 };

describe("popover placement", () => {
  it.each([
    ["below the anchor", { left: 20, top: 20, width: 50, height: 20 }, { left: 20, top: 44 }],
    [
      "above when only there it fits",
      { left: 20, top: 250, width: 50, height: 20 },
      { left: 20, top: 146 },
    ],
    [
      "inside the right edge",
      { left: 380, top: 20, width: 10, height: 20 },
      { left: 292, top: 44 },
    ],
  ])("%s", (_name, anchor, want) => {
    expect(placePopover(anchor, { width: 100, height: 100 }, VIEW)).toEqual(want);
  });

  it.each([
    [
      { x: 10, y: 10 },
      { left: 10, top: 10 },
    ],
    [
      { x: 390, y: 290 },
      { left: 290, top: 190 },
    ],
    [
      { x: 50, y: 5 },
      { left: 50, top: 8 },
    ],
  ])("a menu at %j goes to %j", (point, want) => {
    expect(placeAtPoint(point, { width: 100, height: 100 }, VIEW)).toEqual(want);
  });
});

describe("menu at the pointer", () => {
  function Harness({ onPick }: { onPick(): void }) {
    const [open, setOpen] = useState(true);
    return (
      <>
        <button>outside</button>
        <div data-testid="scroller" />
        {open && (
          <PointerMenu x={5} y={5} onClose={() => setOpen(false)}>
            <MenuItem onClick={onPick}>Rename</MenuItem>
            <MenuItem disabled>Nope</MenuItem>
          </PointerMenu>
        )}
      </>
    );
  }

  it.each([
    ["a press outside", () => fireEvent.pointerDown(screen.getByText("outside"))],
    ["scrolling", () => fireEvent.scroll(screen.getByTestId("scroller"))],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["an item", () => fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }))],
  ])("closes on %s", (_name, act) => {
    const onPick = vi.fn();
    render(<Harness onPick={onPick} />);
    act();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("stays open for a press inside and a disabled item", () => {
    render(<Harness onPick={() => {}} />);
    fireEvent.pointerDown(screen.getByRole("menuitem", { name: "Rename" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Nope" }));
    expect(screen.getByRole("menu")).toBeTruthy();
  });

  it("opens on press, and on a keyboard click, but not again on the press's own click", () => {
    const toggle = vi.fn();
    render(<button {...openOnPress(toggle)}>More</button>);
    const button = screen.getByText("More");
    fireEvent.pointerDown(button, { button: 0 });
    fireEvent.click(button, { detail: 1 });
    expect(toggle).toHaveBeenCalledTimes(1);
    fireEvent.click(button, { detail: 0 });
    expect(toggle).toHaveBeenCalledTimes(2);
  });
});

describe("composer input", () => {
  function Composer({ onSubmit }: { onSubmit(v: string): void }) {
    const [value, setValue] = useState("");
    return (
      <ComposerInput aria-label="New task" value={value} onChange={setValue} onSubmit={onSubmit} />
    );
  }

  it("submits trimmed text on Enter, but not an Enter that ends a composition", () => {
    const onSubmit = vi.fn();
    render(<Composer onSubmit={onSubmit} />);
    const field = screen.getByLabelText("New task");
    fireEvent.change(field, { target: { value: "  buy milk " } });
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    fireEvent.keyDown(field, { key: "Enter", keyCode: 229 });
    expect(onSubmit).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onSubmit).toHaveBeenCalledWith("buy milk");
  });
});

describe("composer field drawn again", () => {
  // As the tasks field is at every note switch: the same text, handlers made anew.
  function Drawn({ round, onSubmit }: { round: number; onSubmit(v: string, round: number): void }) {
    const [value, setValue] = useState("");
    return (
      <ComposerInput
        aria-label="New task"
        value={value}
        onChange={(v) => setValue(v)}
        onSubmit={(v) => onSubmit(v, round)}
        onKeyDown={() => {}}
      />
    );
  }

  it("is not written to until what it shows changes, and answers with the latest handlers", () => {
    const onSubmit = vi.fn();
    const view = render(<Drawn round={1} onSubmit={onSubmit} />);
    const field = screen.getByLabelText("New task") as HTMLInputElement;
    // WebKit lays a field out again whenever its attributes are written, even with the same values.
    const writes = new MutationObserver(() => {});
    writes.observe(field, { attributes: true });
    view.rerender(<Drawn round={2} onSubmit={onSubmit} />);
    view.rerender(<Drawn round={3} onSubmit={onSubmit} />);
    expect(writes.takeRecords().map((r) => r.attributeName)).toEqual([]);
    fireEvent.change(field, { target: { value: "buy milk" } });
    expect(field.value).toBe("buy milk");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onSubmit).toHaveBeenCalledWith("buy milk", 3);
  });
});

describe("inline name field", () => {
  it.each([
    ["Enter keeps a new name", "{Control>}a{/Control}New{Enter}", "commit", "New"],
    ["Escape drops it", "{Control>}a{/Control}New{Escape}", "cancel", null],
    ["a blank name cancels", "{Control>}a{/Control}   {Enter}", "cancel", null],
  ])("%s", async (_name, keys, outcome, name) => {
    const user = userEvent.setup();
    const onCommit = vi.fn();
    const onCancel = vi.fn();
    render(
      <InlineNameField initial="Old" ariaLabel="Name" onCommit={onCommit} onCancel={onCancel} />,
    );
    await user.keyboard(keys);
    if (outcome === "commit") expect(onCommit).toHaveBeenCalledWith(name);
    else expect(onCancel).toHaveBeenCalledOnce();
    // Leaving the field afterwards does not decide a second time.
    act(() => screen.getByLabelText("Name").blur());
    expect(onCommit.mock.calls.length + onCancel.mock.calls.length).toBe(1);
  });
});

describe("armed second press", () => {
  it("runs only on a second press within the time-out", () => {
    vi.useFakeTimers();
    const action = vi.fn();
    const { result } = renderHook(() => useArmedConfirm(5_000));
    act(() => result.current.press(action));
    expect(result.current.armed).toBe(true);
    act(() => vi.advanceTimersByTime(5_000));
    expect(result.current.armed).toBe(false);
    act(() => result.current.press(action));
    act(() => vi.advanceTimersByTime(4_999));
    act(() => result.current.press(action));
    expect(action).toHaveBeenCalledOnce();
    expect(result.current.armed).toBe(false);
  });
});

describe("busy runner", () => {
  it("is busy while a derivation runs and ignores a second start", async () => {
    const { result } = renderHook(() => useBusyRunner());
    let finish!: (v: string) => void;
    const task = vi.fn(() => new Promise<string>((r) => (finish = r)));
    let first!: Promise<string | undefined>;
    act(() => void (first = result.current.run(task)));
    expect(result.current.busy).toBe(true);
    let second: string | undefined = "x";
    await act(async () => void (second = await result.current.run(task)));
    expect(second).toBeUndefined();
    expect(task).toHaveBeenCalledOnce();
    await act(async () => finish("key"));
    expect(await first).toBe("key");
    expect(result.current.busy).toBe(false);
  });

  it("is free again after a failure", async () => {
    const { result } = renderHook(() => useBusyRunner());
    await act(async () => {
      await expect(result.current.run(() => Promise.reject(new Error("wrong")))).rejects.toThrow(
        "wrong",
      );
    });
    expect(result.current.busy).toBe(false);
  });
});
