import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { sealSpace, unlockWithPassword } from "@mivo/core";
import { AppLockScreen } from "../src/panels/AppLockScreen";
import { UnlockScreen } from "../src/panels/UnlockScreen";
import { setAppPin } from "../src/storage/appLock";
import { spaceEnvelope, spaceKey, writeSpaceEnvelope } from "../src/storage/keyStore";
import { isPasswordSpaceEnvelope } from "../src/storage/keyStore";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const SLOW = { timeout: 20_000 };

describe("UnlockScreen", () => {
  it("refuses a wrong password, opens with the right one, and resets by the phrase", async () => {
    const sealed = await sealSpace("first password long");
    writeSpaceEnvelope("default", sealed.envelope);
    const onUnlocked = vi.fn();
    render(<UnlockScreen onUnlocked={onUnlocked} />);
    const field = screen.getByLabelText("Password");
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "wrong password here" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(
      () => expect(screen.getByRole("alert").textContent).toBe("Incorrect password"),
      SLOW,
    );
    expect(onUnlocked).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "Reset password" }));
    const words = screen.getByLabelText("twelve words separated by spaces");
    fireEvent.change(words, { target: { value: `${sealed.recoveryPhrase} qqqzz` } });
    fireEvent.change(screen.getByLabelText("New password"), {
      target: { value: "second password long" },
    });
    fireEvent.click(screen.getByRole("button", { name: "Open and change password" }));
    // Reported at once, before any derivation.
    expect(screen.getByRole("alert").textContent).toBe("No such word: qqqzz");
    fireEvent.change(words, { target: { value: sealed.recoveryPhrase.toUpperCase() } });
    fireEvent.click(screen.getByRole("button", { name: "Open and change password" }));
    await waitFor(() => expect(onUnlocked).toHaveBeenCalledTimes(1), SLOW);
    expect(spaceKey("default")).not.toBeNull();
    const renewed = spaceEnvelope("default");
    if (!isPasswordSpaceEnvelope(renewed)) throw new Error("no password envelope");
    expect(await unlockWithPassword(renewed, "first password long")).toBeNull();
    expect(await unlockWithPassword(renewed, "second password long")).not.toBeNull();
  }, 60_000);

  it("draws nothing for a space without a password envelope", () => {
    const { container } = render(<UnlockScreen onUnlocked={() => {}} />);
    expect(container.innerHTML).toBe("");
  });
});

describe("AppLockScreen", () => {
  it("keeps only digits and lets no stale miss undo a match", async () => {
    await setAppPin("24680");
    const onUnlocked = vi.fn();
    render(<AppLockScreen onUnlocked={onUnlocked} />);
    const field = screen.getByLabelText("PIN") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "2a4 6-8" } });
    expect(field.value).toBe("2468");
    fireEvent.change(field, { target: { value: "24680" } });
    await waitFor(() => expect(onUnlocked).toHaveBeenCalledTimes(1));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("empties the field and says so on a miss", async () => {
    await setAppPin("2468");
    render(<AppLockScreen onUnlocked={() => {}} />);
    const field = screen.getByLabelText("PIN") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "1357" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Incorrect PIN"));
    expect(field.value).toBe("");
  });
});
