import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import {
  sealSpace,
  toBase64,
  unlockWithPassword,
  type KeyEnvelope,
  type SecretDoor,
} from "@mivo/core";
import { AppLockScreen } from "../src/panels/AppLockScreen";
import { UnlockScreen } from "../src/panels/UnlockScreen";
import { VaultUnlockScreen } from "../src/panels/VaultUnlockScreen";
import { writeLocalVault } from "../src/storage/localVault";
import { setAppPin } from "../src/storage/appLock";
import { spaceEnvelope, spaceKey, writeSpaceEnvelope } from "../src/storage/keyStore";
import { isPasswordSpaceEnvelope } from "../src/storage/keyStore";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const SLOW = { timeout: 20_000 };
const DAMAGED = "Part of the encrypted data is damaged or was written with another key.";
const PHRASE = "able acid acre aged also arch area army atom aunt away lock";

// A door no secret can open because the door itself is damaged; all else about it is sound.
const filled = (n: number, length: number) => toBase64(new Uint8Array(length).fill(n));
const soundDoor: SecretDoor = {
  salt: filled(1, 16),
  iterations: 600000,
  iv: filled(2, 12),
  wrapped: filled(3, 48),
};
const damagedDoors: Array<[string, Partial<Record<keyof SecretDoor, unknown>>]> = [
  ["an iteration count of 0", { iterations: 0 }],
  ["an iteration count of 2^32-1", { iterations: 2 ** 32 - 1 }],
  ["an iteration count as text", { iterations: "600000" }],
  ["no iteration count", { iterations: undefined }],
  ["a salt that is not base64", { salt: "not base64!" }],
  ["a salt with stray bits", { salt: "AQEBAQEBAQEBAQEBAQEBAR==" }],
];
function damagedEnvelope(change: Partial<Record<keyof SecretDoor, unknown>>): KeyEnvelope {
  const door = { ...soundDoor, ...change } as SecretDoor;
  return { v: 1, password: door, recovery: door, nameSalt: filled(4, 16) };
}

/** Fills the screen's fields and presses its button; the alert it shows. */
async function attemptOn(
  mode: "password" | "recovery",
  labels: { password: string; open: string; recovery: string },
): Promise<string> {
  if (mode === "recovery") {
    fireEvent.click(screen.getByRole("button", { name: "Reset password" }));
    fireEvent.change(screen.getByLabelText("twelve words separated by spaces"), {
      target: { value: PHRASE },
    });
    const next = screen.queryByLabelText("New password");
    if (next) fireEvent.change(next, { target: { value: "a long new password" } });
    fireEvent.click(screen.getByRole("button", { name: labels.recovery }));
  } else {
    fireEvent.change(screen.getByLabelText(labels.password), {
      target: { value: "a long password" },
    });
    fireEvent.click(screen.getByRole("button", { name: labels.open }));
  }
  return waitFor(() => screen.getByRole("alert").textContent ?? "", SLOW);
}

describe.each([
  {
    screen: "UnlockScreen",
    store: (envelope: KeyEnvelope) => writeSpaceEnvelope("default", envelope),
    draw: (onUnlocked: () => void) => <UnlockScreen onUnlocked={onUnlocked} />,
    labels: { password: "Password", open: "Open", recovery: "Open and change password" },
  },
  {
    screen: "VaultUnlockScreen",
    store: (envelope: KeyEnvelope) => writeLocalVault(envelope),
    draw: (onUnlocked: () => void) => <VaultUnlockScreen onUnlocked={onUnlocked} />,
    labels: { password: "Local password", open: "Open", recovery: "Open" },
  },
])("$screen with a damaged door", ({ store, draw, labels }) => {
  it.each(
    damagedDoors.flatMap(([name, change]) => [
      ["password" as const, name, change],
      ["recovery" as const, name, change],
    ]),
  )("the %s door with %s says the data is damaged", async (mode, _name, change) => {
    store(damagedEnvelope(change));
    const onUnlocked = vi.fn();
    render(draw(onUnlocked));
    expect(await attemptOn(mode, labels)).toBe(DAMAGED);
    expect(onUnlocked).not.toHaveBeenCalled();
    // The screen stays usable: the button is back for another try.
    expect(
      screen.getByRole("button", { name: mode === "password" ? labels.open : labels.recovery }),
    ).not.toHaveProperty("disabled", true);
  });
});

describe("VaultUnlockScreen by fingerprint", () => {
  afterEach(() => {
    globalThis.MivoBiometric = undefined;
  });

  it("a damaged vault door says so and keeps the stored fingerprint", async () => {
    const kept = new Set(["vault"]);
    let openId = "";
    globalThis.MivoBiometric = {
      available: () => true,
      has: (slot: string) => kept.has(slot),
      forget: (slot: string) => void kept.delete(slot),
      save: () => {},
      open: (_slot: string, id: string) => {
        openId = id;
      },
    };
    writeLocalVault(damagedEnvelope({ iterations: 0 }));
    const onUnlocked = vi.fn();
    render(<VaultUnlockScreen onUnlocked={onUnlocked} />);
    await waitFor(() => expect(openId).not.toBe(""));
    globalThis.__mivoBiometric!({ id: openId, ok: true, value: "a long password" });
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(DAMAGED));
    expect(onUnlocked).not.toHaveBeenCalled();
    expect(kept.has("vault")).toBe(true);
  });
});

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

describe("the unlock screens while another window made another space active", () => {
  it.each([
    ["UnlockScreen", UnlockScreen],
    ["VaultUnlockScreen", VaultUnlockScreen],
  ])("%s names the space this page opens", async (_name, Screen) => {
    // This page opened the first space; the registry's active one is now another.
    const other = "01HV0000000000000000000001";
    const spaces = [
      { id: "default", name: "Home", added: "t" },
      { id: other, name: "Work", added: "t" },
    ];
    localStorage.setItem("mivo:spaces", JSON.stringify(spaces));
    localStorage.setItem("mivo:activeSpace", other);
    const sealed = await sealSpace("first password long");
    writeLocalVault(sealed.envelope);
    writeSpaceEnvelope("default", sealed.envelope);
    render(<Screen onUnlocked={() => {}} />);
    expect(screen.getByRole("heading").textContent).toBe("Home");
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

  it("offers Open, awake from four digits, which tells a miss; the hint says when to press it", async () => {
    await setAppPin("2468");
    const onUnlocked = vi.fn();
    render(<AppLockScreen onUnlocked={onUnlocked} />);
    const field = screen.getByLabelText("PIN") as HTMLInputElement;
    const open = screen.getByRole("button", { name: "Open" }) as HTMLButtonElement;
    expect(screen.getByText(/If nothing happens, press “Open”/)).toBeTruthy();
    fireEvent.change(field, { target: { value: "999" } });
    expect(open.disabled).toBe(true);
    fireEvent.change(field, { target: { value: "9999" } });
    expect(open.disabled).toBe(false);
    fireEvent.click(open);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Incorrect PIN"));
    expect([field.value, open.disabled, document.activeElement]).toEqual(["", true, field]);
    // The right PIN still opens as it is typed, without the button.
    fireEvent.change(field, { target: { value: "2468" } });
    await waitFor(() => expect(onUnlocked).toHaveBeenCalledTimes(1));
  });
});
