import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import {
  dropClass,
  isDragActive,
  pointerStillPressed,
  useTreeDrag,
  type TreeDragOptions,
} from "../src/drag/useTreeDrag";
import { DRAG_HANDLE_ATTR } from "../src/drag/dropZones";

// Rows a, b, c stand 20 px tall from y = 0; the zone fills y 100 to 140. Hit-testing is stubbed
// so the engine sees this layout whatever happy-dom lays out.
const ROW = 20;
let drag: ReturnType<typeof useTreeDrag>;
let clicks: string[];

function Surface(props: TreeDragOptions) {
  drag = useTreeDrag(props);
  return (
    <div>
      {["a", "b", "c"].map((id) => (
        <div
          key={id}
          data-row={id}
          className={`row${dropClass(drag.state.target, id)}`}
          onPointerDown={(e) => drag.onPointerDown(id, e)}
          onClick={() => {
            if (!drag.shouldSuppressClick()) clicks.push(id);
          }}
        >
          <span data-testid={`label-${id}`}>{id}</span>
          <span data-testid={`grip-${id}`} {...{ [DRAG_HANDLE_ATTR]: "" }} />
        </div>
      ))}
      <div data-zone="z1" data-testid="zone">
        zone
      </div>
    </div>
  );
}

function layout(container: HTMLElement) {
  const rows = [...container.querySelectorAll<HTMLElement>("[data-row]")];
  const zone = container.querySelector<HTMLElement>("[data-zone]")!;
  rows.forEach((row, i) => {
    row.getBoundingClientRect = () =>
      ({ top: i * ROW, height: ROW, bottom: (i + 1) * ROW }) as DOMRect;
  });
  document.elementFromPoint = (_x: number, y: number) => {
    if (y >= 0 && y < rows.length * ROW) return rows[Math.floor(y / ROW)]!.firstElementChild;
    if (y >= 100 && y < 140) return zone;
    return null;
  };
  return { rows, zone };
}

function mount(options: Partial<TreeDragOptions> = {}) {
  const onDrop = vi.fn();
  const onExternalDrop = vi.fn();
  const view = render(
    <Surface
      attr="data-row"
      onDrop={onDrop}
      externalAttr="data-zone"
      onExternalDrop={onExternalDrop}
      {...options}
    />,
  );
  return { ...layout(view.container), onDrop, onExternalDrop, view };
}

const press = (el: Element, y: number, pointerType = "mouse", x = 10) =>
  fireEvent.pointerDown(el, { button: 0, buttons: 1, clientX: x, clientY: y, pointerType });
const move = (y: number, x = 10, buttons = 1, pointerType = "mouse") =>
  act(() => {
    window.dispatchEvent(
      new PointerEvent("pointermove", { clientX: x, clientY: y, buttons, pointerType }),
    );
  });
const release = () =>
  act(() => {
    window.dispatchEvent(new PointerEvent("pointerup", { button: 0 }));
  });

beforeEach(() => {
  vi.useFakeTimers();
  clicks = [];
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("mouse drags", () => {
  it("a 4 px move is a click; at 5 px it drags, drops, and swallows the next click once", () => {
    const { rows, onDrop } = mount();
    press(rows[0]!, 5);
    move(5, 14);
    expect(drag.state.draggingId).toBeNull();
    release();
    fireEvent.click(rows[0]!);
    expect(clicks).toEqual(["a"]);

    press(rows[0]!, 5);
    move(5, 15);
    expect(drag.state.draggingId).toBe("a");
    expect(isDragActive()).toBe(true);
    move(30); // the middle of b
    expect(drag.state.target).toEqual({ id: "b", position: "inside" });
    expect(rows[1]!.className).toBe("row drop-inside");
    release();
    expect(onDrop).toHaveBeenCalledWith(
      "a",
      { id: "b", position: "inside" },
      { clientX: 10, clientY: 30 },
    );
    expect(isDragActive()).toBe(false);
    expect(drag.state).toEqual({ draggingId: null, target: null, externalId: null });
    fireEvent.click(rows[0]!);
    fireEvent.click(rows[0]!);
    expect(clicks).toEqual(["a", "a"]);
  });

  it("stops swallowing clicks 250 ms after the drop", () => {
    const { rows } = mount();
    press(rows[0]!, 5);
    move(30);
    release();
    act(() => vi.advanceTimersByTime(250));
    fireEvent.click(rows[1]!);
    expect(clicks).toEqual(["b"]);
  });

  it.each<[boolean, number, string]>([
    [true, 0.2, "before"],
    [true, 0.5, "inside"],
    [true, 0.8, "after"],
    [false, 0.49, "before"],
    [false, 0.5, "after"],
  ])("with inside %s a point %f down a row is %s", (allowInside, ratio, position) => {
    const { rows, onDrop } = mount({ allowInside });
    press(rows[0]!, 5);
    move(ROW * 2 + ROW * ratio);
    release();
    expect(onDrop).toHaveBeenCalledWith(
      "a",
      { id: "c", position },
      { clientX: 10, clientY: ROW * 2 + ROW * ratio },
    );
  });

  it("over the dragged row itself there is no target", () => {
    const { rows, onDrop } = mount();
    press(rows[0]!, 2);
    move(12);
    expect(drag.state.draggingId).toBe("a");
    expect(drag.state.target).toBeNull();
    release();
    expect(onDrop).not.toHaveBeenCalled();
  });

  it.each<[string, () => void]>([
    ["Escape", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))],
    ["window blur", () => window.dispatchEvent(new Event("blur"))],
    ["pointer cancel", () => window.dispatchEvent(new PointerEvent("pointercancel"))],
    [
      "the page hidden",
      () => {
        Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
        Object.defineProperty(document, "visibilityState", {
          value: "visible",
          configurable: true,
        });
      },
    ],
    [
      "a hover with no button (released outside the window)",
      () =>
        window.dispatchEvent(
          new PointerEvent("pointermove", { clientX: 10, clientY: 50, buttons: 0 }),
        ),
    ],
  ])("%s ends the drag without a drop", (_, end) => {
    const { rows, onDrop } = mount();
    press(rows[0]!, 5);
    move(30);
    act(end);
    expect(drag.state.draggingId).toBeNull();
    expect(isDragActive()).toBe(false);
    release();
    expect(onDrop).not.toHaveBeenCalled();
  });

  it("ignores presses of any button but the primary", () => {
    const { rows } = mount();
    fireEvent.pointerDown(rows[0]!, {
      button: 2,
      buttons: 2,
      clientX: 0,
      clientY: 5,
      pointerType: "mouse",
    });
    move(30, 10, 2);
    expect(drag.state.draggingId).toBeNull();
  });
});

describe("outside zones", () => {
  it("marks the zone, tells it the point, and drops there with the release point", () => {
    const { rows, zone, onDrop, onExternalDrop } = mount();
    const overs: unknown[] = [];
    let leaves = 0;
    zone.addEventListener("mivo:dragover", (e) => overs.push((e as CustomEvent).detail));
    zone.addEventListener("mivo:dragleave", () => leaves++);
    press(rows[0]!, 5);
    move(110, 40);
    expect(zone.classList.contains("drag-over")).toBe(true);
    expect(drag.state.externalId).toBe("z1");
    move(120, 41);
    expect(overs).toEqual([
      { clientX: 40, clientY: 110 },
      { clientX: 41, clientY: 120 },
    ]);
    release();
    expect(onExternalDrop).toHaveBeenCalledWith("a", "z1", { clientX: 41, clientY: 120 });
    expect(onDrop).not.toHaveBeenCalled();
    expect(zone.classList.contains("drag-over")).toBe(false);
    expect(leaves).toBe(1);
  });

  it("a fresh list of zone attributes on every render keeps the current zone", () => {
    const onExternalDrop = vi.fn();
    const view = render(
      <Surface
        attr="data-row"
        onDrop={() => {}}
        externalAttr={["data-zone"]}
        onExternalDrop={onExternalDrop}
      />,
    );
    const { rows } = layout(view.container);
    press(rows[0]!, 5);
    move(110);
    view.rerender(
      <Surface
        attr="data-row"
        onDrop={() => {}}
        externalAttr={["data-zone"]}
        onExternalDrop={onExternalDrop}
      />,
    );
    release();
    expect(onExternalDrop).toHaveBeenCalledWith("a", "z1", expect.anything());
  });

  it("unmounting mid-drag leaves no page flag or zone behind", () => {
    const { rows, zone, view } = mount();
    press(rows[0]!, 5);
    move(110);
    expect(isDragActive()).toBe(true);
    view.unmount();
    expect(isDragActive()).toBe(false);
    expect(zone.classList.contains("drag-over")).toBe(false);
  });
});

describe("touch", () => {
  it("a 260 ms hold starts the drag and keeps the system menu shut", () => {
    const { rows, onDrop } = mount();
    press(rows[0]!, 5, "touch");
    act(() => vi.advanceTimersByTime(259));
    expect(drag.state.draggingId).toBeNull();
    const early = new Event("contextmenu", { cancelable: true });
    window.dispatchEvent(early);
    expect(early.defaultPrevented).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(drag.state.draggingId).toBe("a");
    const menu = new Event("contextmenu", { cancelable: true });
    window.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
    move(45, 10, 0, "touch");
    release();
    expect(onDrop).toHaveBeenCalledWith(
      "a",
      { id: "c", position: "before" },
      { clientX: 10, clientY: 45 },
    );
  });

  it("moving 16 px within the hold gives the press back to scrolling", () => {
    const { rows } = mount();
    press(rows[0]!, 5, "touch");
    move(20, 10, 0, "touch"); // 15 px: still holding
    move(21, 10, 0, "touch");
    act(() => vi.advanceTimersByTime(500));
    expect(drag.state.draggingId).toBeNull();
    expect(isDragActive()).toBe(false);
  });

  it("a touch on a grip drags at once", () => {
    const { view } = mount();
    press(view.getByTestId("grip-b"), 25, "touch");
    expect(drag.state.draggingId).toBe("b");
  });
});

describe("small helpers", () => {
  it.each<[string, number, boolean]>([
    ["touch", 0, true],
    ["mouse", 1, true],
    ["mouse", 0, false],
    ["pen", 3, true],
    ["pen", 2, false],
  ])("pointerStillPressed(%s, %i) is %s", (type, buttons, pressed) => {
    expect(pointerStillPressed(type, buttons)).toBe(pressed);
  });

  it("dropClass names the position only for the target row", () => {
    expect(dropClass({ id: "x", position: "after" }, "x")).toBe(" drop-after");
    expect(dropClass({ id: "x", position: "after" }, "y")).toBe("");
    expect(dropClass(null, "x")).toBe("");
  });
});
