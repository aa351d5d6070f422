import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { ReactElement } from "react";
import {
  RECOVERY_WORDS,
  sealSpace,
  sealSpaceWithVault,
  unlockWithPassword,
  unlockWithRecovery,
  Workspace,
  type KeyEnvelope,
  type SpaceKeyEnvelope,
} from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { AppPinSection } from "../src/panels/settings/AppPinSection";
import { PasswordSection } from "../src/panels/settings/PasswordSection";
import type { SpaceServices } from "../src/panels/spaces/spaceServices";
import { handIn, renderWith } from "./servicesKit";
import { appPinSet, setAppPin } from "../src/storage/appLock";
import { spaceEnvelope, writeSpaceEnvelope } from "../src/storage/keyStore";
import { readLocalVault, writeLocalVault } from "../src/storage/localVault";
import { catchDownloads } from "./downloads";

const SPACE = "01HV0000000000000000000000";
const PASSWORD = "correct horse battery";
const NEXT = "purple elephant umbrella";
let ws: Workspace;
let locks: SpaceKeyEnvelope[];

const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const alertText = async () => (await screen.findByRole("alert")).textContent;

let spaces: Partial<SpaceServices> = {};
const render = (ui: ReactElement) => renderWith({ spaces }, ui);

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("mivo:spaces", JSON.stringify([{ id: SPACE, name: "Home", added: "t" }]));
  localStorage.setItem("mivo:activeSpace", SPACE);
  ws = new Workspace(SPACE);
  bindPageSpace({ workspace: ws, openNoteBody: () => ({}) as never });
  locks = [];
  spaces = {
    spaceId: SPACE,
    lockSpaceAndRestart: async (envelope) => {
      locks.push(envelope);
    },
  };
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("PasswordSection on a plain space", () => {
  it.each([
    ["only a trashed note", () => ws.trashNote(ws.createNote({}).id)],
    ["only an empty project", () => ws.createProject({ name: "Later" })],
  ])("offers no password for %s", (_case, fill) => {
    fill();
    render(<PasswordSection />);
    expect(screen.queryByRole("button", { name: "Set password" })).toBeNull();
    expect(screen.getByText(/already contains notes and cannot be encrypted/)).toBeTruthy();
  });

  it("checks the fields, shows the phrase once, and leaving before the restart changes nothing", async () => {
    render(<PasswordSection />);
    press("Set password");
    type("Password", "short");
    type("Repeat password", "short");
    press("Lock");
    expect(await alertText()).toBe("Use at least 12 characters, preferably several words");
    type("Password", PASSWORD);
    type("Repeat password", `${PASSWORD}.`);
    fireEvent.keyDown(screen.getByLabelText("Repeat password"), { key: "Enter" });
    await waitFor(async () => expect(await alertText()).toBe("Passwords do not match"));
    type("Repeat password", PASSWORD);
    press("Lock");
    const phrase = (await screen.findByText(/^(\S+ ){11}\S+$/)).textContent!;
    expect(spaceEnvelope(SPACE)).toBeNull();
    cleanup();
    render(<PasswordSection />);
    expect(screen.getByRole("button", { name: "Set password" })).toBeTruthy();
    expect([spaceEnvelope(SPACE), locks]).toEqual([null, []]);
    expect(phrase.split(" ")).toHaveLength(12);
  });

  it("finishes through the lock and restart, and reports its refusal", async () => {
    render(<PasswordSection />);
    press("Set password");
    type("Password", PASSWORD);
    type("Repeat password", PASSWORD);
    press("Lock");
    const phrase = (await screen.findByText(/^(\S+ ){11}\S+$/)).textContent!;
    handIn(spaces, {
      lockSpaceAndRestart: async (envelope) => {
        locks.push(envelope);
        throw new Error("Local storage is locked by another Mivo tab.");
      },
    });
    press("Saved — restart");
    expect(await alertText()).toBe(
      "Could not lock this space: Local storage is locked by another Mivo tab. Nothing changed.",
    );
    expect(locks).toHaveLength(1);
    expect(await unlockWithRecovery(locks[0] as KeyEnvelope, phrase)).not.toBeNull();
    expect(spaceEnvelope(SPACE)).toBeNull();
  });
});

describe("PasswordSection on a password space", () => {
  it("a changed password leaves the recovery phrase working", async () => {
    const sealed = await sealSpace(PASSWORD);
    writeSpaceEnvelope(SPACE, sealed.envelope);
    render(<PasswordSection />);
    expect(screen.getByText(/^«Home» под паролем: /)).toBeTruthy();
    press("Change password");
    type("Current", "wrong password here");
    type("New", "short");
    press("Change");
    expect(await alertText()).toBe("Use at least 12 characters — several words work best");
    type("New", NEXT);
    press("Change");
    await waitFor(async () => expect(await alertText()).toBe("The current password did not match"));
    type("Current", PASSWORD);
    fireEvent.keyDown(screen.getByLabelText("New"), { key: "Enter" });
    expect(
      await screen.findByText("Password changed. The recovery phrase is unchanged."),
    ).toBeTruthy();
    const changed = spaceEnvelope(SPACE) as KeyEnvelope;
    expect(changed.recovery).toEqual(sealed.envelope.recovery);
    expect(await unlockWithPassword(changed, NEXT)).not.toBeNull();
    expect(await unlockWithPassword(changed, PASSWORD)).toBeNull();
    expect(await unlockWithRecovery(changed, sealed.recoveryPhrase)).not.toBeNull();
  });
});

describe("PasswordSection while another window opened another space", () => {
  it("names the space this page shows, in the text and in the key file", async () => {
    const sealed = await sealSpace(PASSWORD);
    writeSpaceEnvelope(SPACE, sealed.envelope);
    const other = { id: "01HV0000000000000000000001", name: "Work", added: "t" };
    const registry = [{ id: SPACE, name: "Home", added: "t" }, other];
    localStorage.setItem("mivo:spaces", JSON.stringify(registry));
    localStorage.setItem("mivo:activeSpace", other.id);
    const { names, blobs } = catchDownloads();
    render(<PasswordSection />);
    expect(screen.getByText(/^«Home» под паролем: /)).toBeTruthy();
    press("Key for another device");
    expect(names).toEqual(["mivo-key-Home.mivokey"]);
    const file = JSON.parse(await blobs[0]!.text());
    expect([file.spaceId, file.spaceName]).toEqual([SPACE, "Home"]);
  });
});

describe("PasswordSection on a vault space", () => {
  it("refuses unknown words before any derivation, then resets with the right phrase", async () => {
    const vault = await sealSpace(PASSWORD);
    writeLocalVault(vault.envelope);
    writeSpaceEnvelope(SPACE, (await sealSpaceWithVault(vault.masterKey)).envelope);
    render(<PasswordSection />);
    expect(screen.getByText("New spaces use the local vault password.")).toBeTruthy();
    press("Reset password with recovery code");
    const derive = vi.spyOn(crypto.subtle, "deriveKey");
    type("Recovery code", `${RECOVERY_WORDS[0]} qwxz ${RECOVERY_WORDS[1]} zzyx`);
    type("New password", "short");
    type("Repeat password", "short");
    press("Save");
    expect(await alertText()).toBe("No such word: qwxz, zzyx");
    expect(derive).not.toHaveBeenCalled();
    derive.mockRestore();
    type("Recovery code", vault.recoveryPhrase.toUpperCase());
    type("New password", NEXT);
    type("Repeat password", NEXT);
    press("Save");
    expect(await screen.findByText("Local vault password changed.")).toBeTruthy();
    expect(await unlockWithPassword(readLocalVault()!, NEXT)).not.toBeNull();
  });

  it("changing the vault password needs the current one", async () => {
    const vault = await sealSpace(PASSWORD);
    writeLocalVault(vault.envelope);
    writeSpaceEnvelope(SPACE, (await sealSpaceWithVault(vault.masterKey)).envelope);
    render(<PasswordSection />);
    press("Change password");
    type("Current", "not the password");
    type("New", NEXT);
    type("Repeat password", NEXT);
    press("Save");
    expect(await alertText()).toBe("Incorrect password");
    expect(readLocalVault()).toEqual(vault.envelope);
  });
});

describe("PasswordSection when changing a password raises", () => {
  const DAMAGED = "Part of the encrypted data is damaged or was written with another key.";
  // Each form with its fields filled: the change of a password space, the vault change and reset.
  const forms = {
    space: { open: "Change password", button: "Change", fields: { Current: PASSWORD, New: NEXT } },
    vault: {
      open: "Change password",
      button: "Save",
      fields: { Current: PASSWORD, New: NEXT, "Repeat password": NEXT },
    },
    reset: {
      open: "Reset password with recovery code",
      button: "Save",
      fields: { "New password": NEXT, "Repeat password": NEXT },
    },
  };
  const damage = (envelope: KeyEnvelope, door: "password" | "recovery"): KeyEnvelope => ({
    ...envelope,
    [door]: { ...envelope[door], salt: "not base64!" },
  });

  it.each([
    ["space", "a damaged password door", DAMAGED],
    ["space", "a refused write", "The quota has been exceeded."],
    ["vault", "a damaged password door", DAMAGED],
    ["vault", "a refused write", "The quota has been exceeded."],
    ["reset", "a damaged recovery door", DAMAGED],
    ["reset", "a refused write", "The quota has been exceeded."],
  ] as const)("%s form with %s says so and keeps the envelope", async (form, fault, shown) => {
    const sealed = await sealSpace(PASSWORD);
    const door = form === "reset" ? "recovery" : "password";
    const given = fault === "a refused write" ? sealed.envelope : damage(sealed.envelope, door);
    if (form === "space") writeSpaceEnvelope(SPACE, given);
    else {
      writeLocalVault(given);
      writeSpaceEnvelope(SPACE, (await sealSpaceWithVault(sealed.masterKey)).envelope);
    }
    const stored = () => ["mivo:spaceKeys", "mivo:localVault"].map((k) => localStorage.getItem(k));
    const before = stored();
    render(<PasswordSection />);
    const { open, button, fields } = forms[form];
    press(open);
    if (form === "reset") type("Recovery code", sealed.recoveryPhrase);
    for (const [label, value] of Object.entries(fields)) type(label, value);
    if (fault === "a refused write") {
      const real = localStorage;
      vi.stubGlobal("localStorage", {
        getItem: (key: string) => real.getItem(key),
        setItem() {
          throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
        },
        removeItem: (key: string) => real.removeItem(key),
      });
    }
    press(button);
    expect(await alertText()).toBe(shown);
    vi.unstubAllGlobals();
    expect(stored()).toEqual(before);
    expect(screen.queryByText(/changed/)).toBeNull();
  });
});

describe("AppPinSection", () => {
  it("takes 4 to 8 digits, then asks for the PIN again to remove it", async () => {
    render(<AppPinSection />);
    type("PIN", "12a3");
    expect((screen.getByLabelText("PIN") as HTMLInputElement).value).toBe("123");
    expect((screen.getByRole("button", { name: "Enable" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
    type("PIN", "1234567890");
    expect((screen.getByLabelText("PIN") as HTMLInputElement).value).toBe("12345678");
    type("PIN", "2468");
    press("Enable");
    expect(await screen.findByText("PIN set")).toBeTruthy();
    expect(appPinSet()).toBe(true);
    fireEvent.click(screen.getByRole("radio", { name: "5 min" }));
    expect(localStorage.getItem("mivo:appLockIdle")).toBe("300000");

    press("Remove PIN");
    type("PIN", "1357");
    press("Remove");
    expect(await alertText()).toBe("Wrong PIN");
    expect(appPinSet()).toBe(true);
    type("PIN", "2468");
    fireEvent.keyDown(screen.getByLabelText("PIN"), { key: "Enter" });
    expect(await screen.findByText("PIN removed")).toBeTruthy();
    expect(appPinSet()).toBe(false);
  });

  it("says so when storage refuses the PIN or the time-out, and keeps what was stored", async () => {
    render(<AppPinSection />);
    const setItem = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    try {
      type("PIN", "2468");
      press("Enable");
      expect(await alertText()).toBe("Could not change the setting");
      expect(screen.queryByText("PIN set")).toBeNull();
      expect(appPinSet()).toBe(false);
    } finally {
      setItem.mockRestore();
    }
    press("Enable");
    expect(await screen.findByText("PIN set")).toBeTruthy();
    const refuse = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    try {
      fireEvent.click(screen.getByRole("radio", { name: "5 min" }));
      expect(await alertText()).toBe("Could not change the setting");
      expect(localStorage.getItem("mivo:appLockIdle")).toBeNull();
    } finally {
      refuse.mockRestore();
    }
  });

  it("follows a PIN set or removed in another window", async () => {
    render(<AppPinSection />);
    // What another window leaves behind: the stored record, and a storage event here.
    const other = JSON.stringify({ salt: "00", hash: "a".repeat(64) });
    localStorage.setItem("mivo:appPin", other);
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "mivo:appPin", newValue: other }));
    });
    expect(screen.getByRole("button", { name: "Remove PIN" })).toBeTruthy();
    localStorage.removeItem("mivo:appPin");
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "mivo:appPin", newValue: null }));
    });
    expect(screen.getByRole("button", { name: "Enable" })).toBeTruthy();
  });

  it("follows a PIN set elsewhere on the page", async () => {
    render(<AppPinSection />);
    await act(() => setAppPin("4321"));
    expect(screen.getByRole("button", { name: "Remove PIN" })).toBeTruthy();
  });
});
