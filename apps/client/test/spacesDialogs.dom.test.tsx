import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { ReactElement } from "react";
import {
  createRecoveryPhrase,
  sealSpace,
  sealSpaceWithVault,
  unlockWithRecovery,
  unlockWithVault,
  Workspace,
  type KeyEnvelope,
  type VaultSpaceEnvelope,
} from "@mivo/core";
import { rememberCloudMasterKey } from "../src/cloud/accountReads";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { CreateSpaceDialog } from "../src/panels/spaces/CreateSpaceDialog";
import { SpaceSwitcher } from "../src/panels/spaces/SpaceSwitcher";
import { SpacesSection } from "../src/panels/spaces/SpacesSection";
import type { SpaceServices } from "../src/panels/spaces/spaceServices";
import { handIn, renderWith } from "./servicesKit";
import { spaceEnvelope, writeSpaceEnvelope } from "../src/storage/keyStore";
import { rememberVaultKey, writeLocalVault } from "../src/storage/localVault";
import { activeSpaceId, listSpaces, setPageReloader } from "../src/storage/spaces";
import { phraseMatchesStoredAccount } from "../src/cloud/accountPhrase";
import { refreshCloudKeyring } from "../src/cloud/pageCloud";
import { adoptCloudSpaces, createCloudSpace } from "../src/cloud/pageCloudSpaces";
import { MemoryStorage } from "./fixtures/memoryStorage";
import { freshIndexedDB, openRaw, refuseCommits, writeRaw } from "./idbKit";
import { catchDownloads } from "./downloads";

const HOME = "01HV0000000000000000000000";
const WORK = "01HV0000000000000000000001";
const PASSWORD = "correct horse battery";
let reloads: number;

function registry(...spaces: [string, string][]) {
  localStorage.setItem(
    "mivo:spaces",
    JSON.stringify(spaces.map(([id, name]) => ({ id, name, added: "t" }))),
  );
  localStorage.setItem("mivo:activeSpace", spaces[0]![0]);
}

const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const newIds = () =>
  listSpaces()
    .map((s) => s.id)
    .filter((id) => id !== HOME && id !== WORK);
const storedKeys = () => Object.keys(JSON.parse(localStorage.getItem("mivo:spaceKeys") ?? "{}"));

const pageStorage = globalThis.localStorage;

/** A storage that refuses every write of the registry, as a full quota does. */
class RegistryRefusingStorage extends MemoryStorage {
  override setItem(key: string, value: string): void {
    if (key === "mivo:spaces") throw new Error("The quota has been exceeded.");
    super.setItem(key, value);
  }
}

/** From now on every write of the registry fails; what is stored stays. */
function refuseRegistryWrites() {
  const refusing = new RegistryRefusingStorage();
  for (let i = 0; i < pageStorage.length; i++) {
    const key = pageStorage.key(i)!;
    MemoryStorage.prototype.setItem.call(refusing, key, pageStorage.getItem(key)!);
  }
  Object.defineProperty(globalThis, "localStorage", { value: refusing, configurable: true });
}

let spaces: Partial<SpaceServices> = {};
const render = (ui: ReactElement) => renderWith({ spaces }, ui);

beforeEach(() => {
  localStorage.clear();
  registry([HOME, "Home"]);
  reloads = 0;
  setPageReloader(() => reloads++);
  bindPageSpace({ workspace: new Workspace(HOME), openNoteBody: () => ({}) as never });
  // The account's own space operations, as the page hands them in.
  spaces = {
    spaceId: HOME,
    refreshCloudKeyring,
    adoptCloudSpaces,
    createCloudSpace,
    phraseMatchesAccount: phraseMatchesStoredAccount,
  };
  rememberCloudMasterKey(null);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  Object.defineProperty(globalThis, "localStorage", { value: pageStorage, configurable: true });
});

describe("CreateSpaceDialog", () => {
  // First: the vault key, once remembered, stays in memory for the page.
  it("account-phrase mode checks in order, then seals behind the password and the phrase", async () => {
    const phrase = createRecoveryPhrase();
    let matches = false;
    handIn(spaces, { phraseMatchesAccount: async (typed) => matches && typed === phrase });
    render(<CreateSpaceDialog onCancel={() => {}} />);
    type("Name", "Private");
    const attempt = async (password: string, repeat: string, expected: string) => {
      type("Password", password);
      type("Repeat password", repeat);
      type("Account phrase", phrase);
      fireEvent.click(button("Create"));
      await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(expected));
    };
    await attempt("short", "other", "Create an account in Settings first.");
    localStorage.setItem("mivo:account", JSON.stringify({ v: 1, id: "a1", token: "t" }));
    await attempt("short", "other", "Incorrect account phrase");
    matches = true;
    await attempt("short", "other", "Use at least 12 characters, preferably several words");
    await attempt(PASSWORD, `${PASSWORD}!`, "Passwords do not match");
    expect(storedKeys()).toEqual([]);
    type("Repeat password", PASSWORD);
    fireEvent.click(button("Create"));
    await waitFor(() => expect(reloads).toBe(1));
    const envelope = spaceEnvelope(newIds()[0]!) as KeyEnvelope;
    expect(envelope.v).toBe(1);
    expect(await unlockWithRecovery(envelope, phrase)).not.toBeNull();
  });

  it("vault mode asks only for a name, writes a vault-wrapped envelope, registers and switches", async () => {
    const vault = await sealSpace(PASSWORD);
    rememberVaultKey(vault.masterKey);
    render(<CreateSpaceDialog onCancel={() => {}} />);
    expect(screen.getByText("New spaces use the local vault password.")).toBeTruthy();
    expect(screen.queryByLabelText("Password")).toBeNull();
    expect(button("Create").disabled).toBe(true);
    type("Name", "  Work  ");
    fireEvent.click(button("Create"));
    await waitFor(() => expect(reloads).toBe(1));
    const [id] = newIds();
    expect(listSpaces().find((s) => s.id === id)!.name).toBe("Work");
    expect(activeSpaceId()).toBe(id);
    const envelope = spaceEnvelope(id!) as VaultSpaceEnvelope;
    expect(await unlockWithVault(envelope, vault.masterKey)).not.toBeNull();
    // Until the page has gone, a second press (a double click, Enter) makes no second space.
    expect(button("Creating…").disabled).toBe(true);
    fireEvent.keyDown(screen.getByLabelText("Name"), { key: "Enter" });
    fireEvent.click(button("Creating…"));
    expect(newIds()).toEqual([id]);
  });

  it("vault mode: a refused registry entry leaves no envelope behind", async () => {
    rememberVaultKey((await sealSpace(PASSWORD)).masterKey);
    render(<CreateSpaceDialog onCancel={() => {}} />);
    type("Name", "Work");
    refuseRegistryWrites();
    fireEvent.click(button("Create"));
    expect((await screen.findByRole("alert")).textContent).toBe("The quota has been exceeded.");
    expect(storedKeys()).toEqual([]);
    expect([listSpaces().length, reloads]).toEqual([1, 0]);
  });

  it("account mode creates through the account and switches; null says it could not", async () => {
    rememberCloudMasterKey((await sealSpace(PASSWORD)).masterKey);
    const created: string[] = [];
    let answer: string | null = null;
    handIn(spaces, {
      createCloudSpace: async (name) => {
        created.push(name);
        return answer;
      },
    });
    render(<CreateSpaceDialog onCancel={() => {}} />);
    type("Name", " Shared ");
    fireEvent.click(button("Create"));
    expect((await screen.findByRole("alert")).textContent).toBe("Could not create space");
    answer = "01HVCLOUD0000000000000000";
    fireEvent.click(button("Create"));
    await waitFor(() => expect(reloads).toBe(1));
    expect(created).toEqual(["Shared", "Shared"]);
    expect(localStorage.getItem("mivo:activeSpace")).toBe(answer);
    expect(storedKeys()).toEqual([]);
  });
});

describe("SpacesSection", () => {
  it("the last space cannot be deleted", () => {
    render(<SpacesSection />);
    const bin = button("Delete “Home”");
    expect(bin.disabled).toBe(true);
    expect(bin.title).toBe("The last space cannot be deleted");
    expect(screen.getByText("— open", { exact: false })).toBeTruthy();
  });

  it("the name typed back wakes delete with a trailing space, not in another case", async () => {
    registry([HOME, "Home"], [WORK, "Work"]);
    const deleted: string[] = [];
    handIn(spaces, {
      deleteSpaceCompletely: async (id) => {
        deleted.push(id);
        return true;
      },
    });
    render(<SpacesSection />);
    fireEvent.click(button("Delete “Work”"));
    expect(
      screen.getByText("Notes, tasks and canvases in this space are deleted for good."),
    ).toBeTruthy();
    const field = screen.getByLabelText("Type “Work” to confirm");
    fireEvent.change(field, { target: { value: "work" } });
    expect(button("Delete permanently").disabled).toBe(true);
    fireEvent.change(field, { target: { value: "Work " } });
    fireEvent.click(button("Delete permanently"));
    await waitFor(() => expect(deleted).toEqual([WORK]));
  });

  it("a deletion blocked by another window shows its message and redraws the rows", async () => {
    registry([HOME, "Home"], [WORK, "Work"]);
    handIn(spaces, {
      deleteSpaceCompletely: async () => {
        throw new Error("Local storage is locked by another Mivo tab.");
      },
    });
    render(<SpacesSection />);
    fireEvent.click(button("Delete “Home”"));
    expect(screen.getByText(/This space is open now/)).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Type “Home” to confirm"), {
      target: { value: "Home" },
    });
    fireEvent.click(button("Delete permanently"));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Local storage is locked by another Mivo tab.",
    );
    expect(button("Delete “Home”").disabled).toBe(false);
    expect(listSpaces()).toHaveLength(2);
  });

  it("the open space is the page's own, even after another window switched the active one", async () => {
    registry([HOME, "Home"], [WORK, "Work"]);
    localStorage.setItem("mivo:activeSpace", WORK);
    render(<SpacesSection />);
    const open = screen.getByText("— open", { exact: false });
    expect(open.parentElement!.textContent).toBe("Home — open");
    fireEvent.click(button("Delete “Home”"));
    expect(screen.getByText(/This space is open now/)).toBeTruthy();
    fireEvent.click(button("Cancel"));
    fireEvent.click(button("Delete “Work”"));
    expect(
      screen.getByText("Notes, tasks and canvases in this space are deleted for good."),
    ).toBeTruthy();
  });

  it("a refusal by the account says so", async () => {
    registry([HOME, "Home"], [WORK, "Work"]);
    handIn(spaces, { deleteSpaceCompletely: async () => false });
    render(<SpacesSection />);
    fireEvent.click(button("Delete “Work”"));
    fireEvent.change(screen.getByLabelText("Type “Work” to confirm"), {
      target: { value: "Work" },
    });
    fireEvent.click(button("Delete permanently"));
    expect((await screen.findByRole("alert")).textContent).toMatch(
      /could not be removed from the account/,
    );
  });

  it("a rename whose copy the engine refuses says the change was not written", async () => {
    freshIndexedDB();
    const undo = refuseCommits("copies");
    try {
      render(<SpacesSection />);
      fireEvent.click(button("Rename “Home”"));
      type("Name", "Garden");
      fireEvent.click(button("Rename"));
      expect((await screen.findByRole("alert")).textContent).toBe("Could not write the changes");
      expect(screen.queryByRole("dialog")).toBeNull();
    } finally {
      undo();
    }
  });

  it("lists spaces removed elsewhere with their days left and restores one", () => {
    const removedAt = new Date(Date.now() - 29 * 86_400_000 - 3_600_000).toISOString();
    localStorage.setItem(
      "mivo:spaceQuarantine",
      JSON.stringify([{ id: WORK, name: "Work", removedAt }]),
    );
    render(<SpacesSection />);
    expect(screen.getByText("1 day left")).toBeTruthy();
    fireEvent.click(button("Restore"));
    expect(listSpaces().map((s) => s.name)).toEqual(["Home", "Work"]);
    expect(screen.queryByText("1 day left")).toBeNull();
  });

  it("Delete now on a removed space another window holds says so, and deletes once it lets go", async () => {
    freshIndexedDB();
    const removedAt = new Date().toISOString();
    localStorage.setItem(
      "mivo:spaceQuarantine",
      JSON.stringify([{ id: WORK, name: "Work", removedAt }]),
    );
    await writeRaw(`mivo:${WORK}`, [1]);
    const otherWindow = await openRaw(`mivo:${WORK}`);
    render(<SpacesSection />);
    fireEvent.click(button("Delete now"));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "This space is open in another Mivo tab or window; close it and delete the space again.",
    );
    await waitFor(() => expect(button("Delete now").disabled).toBe(false));
    expect(screen.getByText("Work")).toBeTruthy();
    otherWindow.close();
    fireEvent.click(button("Delete now"));
    await waitFor(() => expect(screen.queryByText("Work")).toBeNull());
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("exports the vault package with the key file's warning", async () => {
    const vault = await sealSpace(PASSWORD);
    writeLocalVault(vault.envelope);
    writeSpaceEnvelope(HOME, (await sealSpaceWithVault(vault.masterKey)).envelope);
    const { names, blobs } = catchDownloads();
    render(<SpacesSection />);
    fireEvent.click(button("Export vault for another device"));
    expect(names).toEqual(["mivo-vault.mivovault"]);
    expect(JSON.parse(await blobs[0]!.text()).format).toBe("mivo-local-vault");
    expect(screen.getByText("Vault package saved.")).toBeTruthy();
    expect(
      screen.getByText(/someone with the file can try to guess your password offline/),
    ).toBeTruthy();
  });
});

describe("SpaceSwitcher", () => {
  it("brings in spaces made elsewhere on opening, switches on choice, closes on Escape or outside", async () => {
    let adopted = 0;
    handIn(spaces, {
      refreshCloudKeyring: async () => true,
      adoptCloudSpaces: async () => {
        adopted++;
        registry([HOME, "Home"], [WORK, "Made elsewhere"]);
      },
    });
    render(<SpaceSwitcher actions={<button type="button">fold</button>} />);
    const toggle = screen.getByTitle("Space “Home”");
    fireEvent.click(toggle);
    expect(await screen.findByRole("menuitemradio", { name: "Made elsewhere" })).toBeTruthy();
    expect(adopted).toBe(1);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    handIn(spaces, { refreshCloudKeyring: () => Promise.reject(new Error("offline")) });
    fireEvent.click(toggle);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(toggle);
    fireEvent.click(screen.getByRole("menuitemradio", { name: "Home" }));
    expect([screen.queryByRole("menu"), reloads]).toEqual([null, 0]);
    fireEvent.click(toggle);
    fireEvent.click(screen.getByRole("menuitemradio", { name: "Made elsewhere" }));
    expect(localStorage.getItem("mivo:activeSpace")).toBe(WORK);
    await waitFor(() => expect(reloads).toBe(1));
  });

  it("names the page's own space, not the one another window switched to", async () => {
    registry([HOME, "Home"], [WORK, "Work"]);
    localStorage.setItem("mivo:activeSpace", WORK);
    render(<SpaceSwitcher />);
    const toggle = screen.getByTitle("Space “Home”");
    fireEvent.click(toggle);
    expect(screen.getByRole("menuitemradio", { name: "Home" }).getAttribute("aria-checked")).toBe(
      "true",
    );
    // Work is not open on this page: choosing it switches.
    fireEvent.click(screen.getByRole("menuitemradio", { name: "Work" }));
    await waitFor(() => expect(reloads).toBe(1));
  });

  it("“Add space” opens the creation dialog, which Escape cancels", () => {
    render(<SpaceSwitcher />);
    fireEvent.click(screen.getByTitle("Space “Home”"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Add space" }));
    expect(screen.getByRole("dialog", { name: "New encrypted space" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
