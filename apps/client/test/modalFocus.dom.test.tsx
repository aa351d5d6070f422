import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { useBackdropClose } from "../src/ui/useBackdropClose";

afterEach(cleanup);

function Dialog({ onClose, field = false }: { onClose: () => void; field?: boolean }) {
  const backdrop = useBackdropClose(onClose);
  return (
    <div className="modal-backdrop" data-testid="backdrop" {...backdrop}>
      <div role="dialog" aria-modal="true">
        <button type="button" onClick={onClose}>
          ×
        </button>
        {field && <input aria-label="Name" autoFocus />}
        <button type="button">A</button>
        <button type="button" hidden>
          Hidden
        </button>
        <button type="button">B</button>
      </div>
    </div>
  );
}

function Page({ field = false }: { field?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      {open && <Dialog field={field} onClose={() => setOpen(false)} />}
    </>
  );
}

const focused = () => (document.activeElement as HTMLElement | null)?.textContent ?? null;
const button = (name: string) => screen.getByRole("button", { name });

describe("a modal dialog and the keyboard", () => {
  it("takes the focus, keeps Tab inside, and gives the focus back on closing", () => {
    render(<Page />);
    act(() => button("Open").focus());
    fireEvent.click(button("Open"));
    expect(focused()).toBe("×");
    const backdrop = screen.getByTestId("backdrop");
    act(() => button("B").focus());
    fireEvent.keyDown(backdrop, { key: "Tab" });
    expect(focused()).toBe("×");
    fireEvent.keyDown(backdrop, { key: "Tab", shiftKey: true });
    expect(focused()).toBe("B");
    fireEvent.click(button("×"));
    expect(document.activeElement).toBe(button("Open"));
  });

  it("leaves the focus with a field that took it on opening", () => {
    render(<Page field />);
    act(() => button("Open").focus());
    fireEvent.click(button("Open"));
    expect(document.activeElement).toBe(screen.getByLabelText("Name"));
  });
});
