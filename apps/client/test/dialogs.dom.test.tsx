import { afterEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { AskDialog } from "../src/ui/AskDialog";
import { ConfirmDialog } from "../src/ui/ConfirmDialog";
import { CopyButton } from "../src/ui/CopyButton";
import { useEscapeClose } from "../src/ui/useEscapeClose";
import { MenuItem, PointerMenu } from "../src/ui/PointerMenu";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const escape = () => fireEvent.keyDown(window, { key: "Escape" });

describe("backdrop", () => {
  function setUp() {
    const onCancel = vi.fn();
    render(<AskDialog title="Rename" label="Name" onCancel={onCancel} onSubmit={() => {}} />);
    // Drawn at the page's top, not inside the element it was rendered into.
    const backdrop = document.body.querySelector(":scope > .modal-backdrop")!;
    return { onCancel, backdrop, field: screen.getByLabelText("Name") };
  }

  it("closes on a press and release on the backdrop itself", () => {
    const { onCancel, backdrop } = setUp();
    fireEvent.pointerDown(backdrop);
    fireEvent.click(backdrop);
    expect(onCancel).toHaveBeenCalledOnce();
  });

  it.each([
    ["a press in the field released over the backdrop", "field", "backdrop"],
    ["a press on the backdrop released inside", "backdrop", "field"],
    ["a click without a press", null, "backdrop"],
  ])("stays open for %s", (_name, pressOn, clickOn) => {
    const { onCancel, backdrop, field } = setUp();
    const el = { field, backdrop };
    if (pressOn) fireEvent.pointerDown(el[pressOn as "field" | "backdrop"]);
    fireEvent.click(el[clickOn as "field" | "backdrop"]);
    expect(onCancel).not.toHaveBeenCalled();
  });
});

describe("Escape on the dialog stack", () => {
  function Layer({
    name,
    log,
    children,
  }: {
    name: string;
    log: string[];
    children?: React.ReactNode;
  }) {
    useEscapeClose(() => log.push(name));
    return <div>{children}</div>;
  }

  it("closes only the top dialog, even when both mount together", () => {
    const log: string[] = [];
    render(
      <Layer name="outer" log={log}>
        <Layer name="inner" log={log} />
      </Layer>,
    );
    escape();
    expect(log).toEqual(["inner"]);
  });

  it("reaches the outer dialog once the inner one has closed", () => {
    const closed: string[] = [];
    function Pair() {
      const [inner, setInner] = useState(true);
      return (
        <>
          <AskDialog
            title="Outer"
            label="Outer"
            onCancel={() => closed.push("outer")}
            onSubmit={() => {}}
          />
          {inner && (
            <ConfirmDialog
              title="Inner"
              onCancel={() => {
                closed.push("inner");
                setInner(false);
              }}
              onConfirm={() => {}}
            />
          )}
        </>
      );
    }
    render(<Pair />);
    escape();
    expect(closed).toEqual(["inner"]);
    escape();
    expect(closed).toEqual(["inner", "outer"]);
  });

  it("ignores an Escape that another handler has already cancelled", () => {
    const log: string[] = [];
    render(<Layer name="only" log={log} />);
    const event = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    event.preventDefault();
    window.dispatchEvent(event);
    expect(log).toEqual([]);
  });

  it("lets a menu opened over a dialog close first", async () => {
    const closed: string[] = [];
    render(
      <>
        <ConfirmDialog title="Dialog" onCancel={() => closed.push("dialog")} onConfirm={() => {}} />
        <PointerMenu x={10} y={10} onClose={() => closed.push("menu")}>
          <MenuItem>One</MenuItem>
        </PointerMenu>
      </>,
    );
    escape();
    expect(closed).toEqual(["menu"]);
  });
});

describe("AskDialog", () => {
  it("selects the initial text, refuses blank values visibly and submits trimmed", async () => {
    const user = userEvent.setup();
    const onSubmit = vi.fn();
    render(
      <AskDialog
        title="Rename"
        label="Name"
        initial="Old"
        onCancel={() => {}}
        onSubmit={onSubmit}
      />,
    );
    const field = screen.getByLabelText<HTMLInputElement>("Name");
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 3]);
    await user.clear(field);
    await user.type(field, "   ");
    expect(screen.getByRole("button", { name: "Done" })).toHaveProperty("disabled", true);
    await user.keyboard("{Enter}");
    expect(onSubmit).not.toHaveBeenCalled();
    await user.clear(field);
    await user.type(field, "  New name  {Enter}");
    expect(onSubmit).toHaveBeenCalledWith("New name");
  });
});

describe("ConfirmDialog", () => {
  it.each([
    ["Delete", false],
    ["delet", false],
    [" delete ", true],
    ["delete", true],
  ])("with the word delete, %j makes it ready: %s", async (typed, ready) => {
    const user = userEvent.setup();
    const onConfirm = vi.fn();
    render(
      <ConfirmDialog
        title="Delete space"
        confirmWord="delete"
        danger
        onCancel={() => {}}
        onConfirm={onConfirm}
      />,
    );
    const field = screen.getByLabelText("Type “delete” to confirm");
    expect(document.activeElement).toBe(field);
    await user.type(field, `${typed}{Enter}`);
    const button = screen.getByRole("button", { name: "Confirm" });
    expect(button.className).toBe("danger");
    expect(button).toHaveProperty("disabled", !ready);
    expect(onConfirm).toHaveBeenCalledTimes(ready ? 1 : 0);
  });

  it("is ready at once without a word", () => {
    const onConfirm = vi.fn();
    render(
      <ConfirmDialog
        title="Sure?"
        description="It goes."
        onCancel={() => {}}
        onConfirm={onConfirm}
      />,
    );
    expect(screen.getByText("It goes.").className).toBe("modal-note");
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    expect(onConfirm).toHaveBeenCalledOnce();
  });
});

describe("CopyButton", () => {
  it("reports the copy for 1,800 ms after the latest press", async () => {
    vi.useFakeTimers();
    const writes: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      value: { writeText: async (text: string) => void writes.push(text) },
      configurable: true,
    });
    render(<CopyButton text="alpha beta" />);
    const button = screen.getByRole("button");
    await act(async () => fireEvent.click(button));
    expect(button.textContent).toBe("Copied");
    await act(async () => vi.advanceTimersByTime(1_000));
    await act(async () => fireEvent.click(button));
    await act(async () => vi.advanceTimersByTime(1_000));
    expect(button.textContent).toBe("Copied");
    await act(async () => vi.advanceTimersByTime(800));
    expect(button.textContent).toBe("Copy");
    expect(writes).toEqual(["alpha beta", "alpha beta"]);
  });

  it("says so when the clipboard refuses", async () => {
    Object.defineProperty(navigator, "clipboard", {
      value: { writeText: () => Promise.reject(new Error("denied")) },
      configurable: true,
    });
    render(<CopyButton text="x" />);
    await act(async () => fireEvent.click(screen.getByRole("button")));
    expect(screen.getByRole("button").textContent).toBe("Could not copy");
  });
});
