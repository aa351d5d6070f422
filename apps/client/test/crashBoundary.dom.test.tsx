import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

const TWO_MINUTES = 120_000;
const SECRET = "Salary talk on Friday";

/** Stores the PIN as the settings do: a salt and the hash of salt, colon and PIN. */
async function storePin(pin: string): Promise<void> {
  const salt = "8899aabbccddeeff";
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(`${salt}:${pin}`));
  const hash = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
  localStorage.setItem("mivo:appPin", JSON.stringify({ salt, hash }));
}

function Failing(): never {
  // A message that quotes a note, as a failed render of a plain space's note can.
  throw new Error(`cannot lay out "${SECRET}"`);
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  // React reports the caught render failure on the console.
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("the crash screen of a failed render", () => {
  it("stays behind the PIN and locks again when left idle, like the rest of the page", async () => {
    await storePin("2468");
    // A page load: the lock's memory of a PIN given lives in module state.
    vi.resetModules();
    const { CrashBoundary } = await import("../src/panels/CrashBoundary");
    render(
      <CrashBoundary>
        <Failing />
      </CrashBoundary>,
    );
    const report = () => screen.queryByText(new RegExp(SECRET));
    expect(screen.getByText("App is locked.")).toBeTruthy();
    expect(report()).toBeNull();

    fireEvent.change(screen.getByLabelText("PIN"), { target: { value: "2468" } });
    // The check is asynchronous; a busy machine can take longer than the default second.
    await vi.waitFor(() => expect(report()).not.toBeNull(), { timeout: 20_000 });
    expect(screen.getByText("Something went wrong")).toBeTruthy();

    act(() => vi.advanceTimersByTime(TWO_MINUTES));
    expect(screen.getByText("App is locked.")).toBeTruthy();
    expect(report()).toBeNull();
  });
});
