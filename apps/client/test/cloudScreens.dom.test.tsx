import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, screen, waitFor, within } from "@testing-library/react";
import type { ReactElement } from "react";
import userEvent from "@testing-library/user-event";
import { startFakeServices, type FakeServices } from "@mivo/fake-services";
import { CloudError } from "../src/cloud/cloudApi";
import { setPageReloader } from "../src/storage/spaces";
import { cloudDevice } from "./cloud/fakeAccount";
import { backupsWithoutSchedule, renderWith } from "./servicesKit";

const render = (ui: ReactElement) => renderWith({ backup: backupsWithoutSchedule() }, ui);

// The account screens and the account tab, in the DOM, against the fake account service.

const PASSWORD = "correct horse battery";

let fake: FakeServices;
let screens: typeof import("../src/panels/CloudScreens");
let session: typeof import("../src/cloud/pageCloud");
let account: typeof import("../src/panels/settings/CloudAccountSection");
let migrate: typeof import("../src/panels/settings/MigrateToCloudSection");
let settings: typeof import("../src/panels/settings/SettingsDialog");
let accountData: typeof import("../src/panels/settings/accountData");
const reloads = vi.fn();

beforeAll(async () => {
  fake = await startFakeServices();
  // The build fixes the service's address; the modules read it when they load.
  (globalThis as Record<string, unknown>).__CLOUD_SERVER_URL__ = fake.origin;
  screens = await import("../src/panels/CloudScreens");
  session = await import("../src/cloud/pageCloud");
  account = await import("../src/panels/settings/CloudAccountSection");
  migrate = await import("../src/panels/settings/MigrateToCloudSection");
  settings = await import("../src/panels/settings/SettingsDialog");
  accountData = await import("../src/panels/settings/accountData");
});
afterAll(() => fake.close());
beforeEach(() => {
  cleanup();
  session.forgetCloudAccount();
  localStorage.clear();
  reloads.mockReset();
  setPageReloader(reloads);
  migrate.resetMigrationFlow();
});

const requestsTo = (path: string, method?: string) =>
  fake.requests.filter((r) => r.path.startsWith(path) && (!method || r.method === method)).length;

describe("the first-run screen's failure texts", () => {
  it.each([
    [new CloudError("offline", 0), "No connection to Mivo. Your notes are safe on this device."],
    [new CloudError("not-found", 404), "No account with that ID."],
    [
      new CloudError("request-failed", 404),
      "This Mivo server does not support accounts yet. Your notes on this device are fine — try again once it is updated.",
    ],
    [new CloudError("keyring-damaged", 500), expect.stringMatching(/^Could not open your list/)],
    [new CloudError("request-failed", 500), "request-failed"],
    [new Error("disk full"), "disk full"],
    ["a string", "Something went wrong. Nothing was changed."],
  ])("%s", (error, text) => {
    expect(screens.explain(error)).toEqual(text);
  });
});

describe("the move's failure texts", () => {
  it.each([
    [new CloudError("offline", 0), "No connection to Mivo. Your notes are safe on this device."],
    [new CloudError("not-found", 404), expect.stringMatching(/does not support accounts yet/)],
    [new CloudError("server-without-accounts", 502), expect.stringMatching(/does not support/)],
    [new CloudError("invalid-credentials", 401), "Wrong account or password."],
    [new CloudError("request-failed", 500), "Something went wrong. Nothing was changed."],
    [
      new Error("The backup could not read these spaces: Work"),
      "The backup could not read these spaces: Work",
    ],
  ])("%s", (error, text) => {
    expect(migrate.explain(error)).toEqual(text);
  });
});

describe("relative days", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  it.each([
    ["2026-03-09T00:00:00Z", "yesterday"],
    ["2026-03-10T11:00:00Z", "Today"],
    ["2026-03-12T00:00:00Z", "Today"],
    ["not a time", "Today"],
    ["2026-03-07T11:00:00Z", "3 days ago"],
  ])("%s → %s", (seen, text) => {
    expect(accountData.relativeDay(seen, now)).toBe(text);
  });
});

describe("signing up", () => {
  async function toSignUp() {
    const onComplete = vi.fn();
    render(<screens.CloudFirstRunScreen onLocal={() => {}} onComplete={onComplete} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Create a Mivo account" }));
    return { user, onComplete };
  }

  it("refuses a short password or a different repetition without asking the service", async () => {
    const { user } = await toSignUp();
    const before = fake.requests.length;
    await user.type(screen.getByLabelText("Choose a login"), "Ann");
    expect(screen.getByLabelText("Choose a login")).toHaveProperty("value", "ann");
    await user.type(screen.getByLabelText("Password"), "elevenchars");
    await user.type(screen.getByLabelText("Repeat password"), "elevenchars{Enter}");
    expect(screen.getByRole("alert").textContent).toBe(
      "Use at least 12 characters, preferably several words",
    );
    await user.clear(screen.getByLabelText("Password"));
    await user.type(screen.getByLabelText("Password"), PASSWORD);
    await user.clear(screen.getByLabelText("Repeat password"));
    await user.type(screen.getByLabelText("Repeat password"), `${PASSWORD}!{Enter}`);
    expect(screen.getByRole("alert").textContent).toBe("Passwords do not match");
    expect(fake.requests.length).toBe(before);
  });

  it("a blank login through Enter is 'mivo'; the phrase comes back trimmed in capitals, not with a double space", async () => {
    const { user, onComplete } = await toSignUp();
    await user.type(screen.getByLabelText("Password"), PASSWORD);
    await user.type(screen.getByLabelText("Repeat password"), `${PASSWORD}{Enter}`);
    const phraseBlock = await screen.findByText(
      (_, el) => el?.classList.contains("recovery-phrase") ?? false,
    );
    const phrase = phraseBlock.textContent!;
    const stored = session.readCloudAccount()!;
    expect(fake.accounts.findAccount(stored.account.publicId)!.profile.displayName).toBe("mivo");
    expect(screen.getByText(stored.account.publicId)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();

    const words = phrase.split(" ");
    const field = screen.getByLabelText("Repeat the phrase");
    await user.type(field, `${words[0]}  ${words.slice(1).join(" ")}`);
    await user.click(screen.getByRole("button", { name: "Start Mivo" }));
    expect(screen.getByRole("alert").textContent).toBe(
      "The phrase does not match. Re-enter all twelve words.",
    );
    await user.clear(field);
    await user.type(field, `  ${phrase.toUpperCase()}  `);
    await user.click(screen.getByRole("button", { name: "Start Mivo" }));
    await waitFor(() => expect(onComplete).toHaveBeenCalledTimes(1));
    expect(reloads).not.toHaveBeenCalled();
    expect(JSON.parse(localStorage.getItem("mivo:spaces")!)).toEqual([
      expect.objectContaining({ id: "default", name: "Space" }),
    ]);
  });
});

describe("the account section", () => {
  async function signedInWithTwoDevices() {
    const created = await session.createCloudAccount(fake.origin, "Ann", PASSWORD);
    const other = await cloudDevice("Laptop");
    await other.session.signInToCloud(fake.origin, created.account.publicId, PASSWORD);
    render(<account.CloudAccountSection />);
    await screen.findByRole("button", { name: "Laptop" });
    return userEvent.setup();
  }

  it("renames nothing for blanks or the same name, and signing out everywhere else leaves one row", async () => {
    const user = await signedInWithTwoDevices();
    const patches = () => requestsTo("/api/cloud/devices", "PATCH");
    const before = patches();
    await user.click(screen.getByRole("button", { name: "Laptop" }));
    const field = screen.getByRole("textbox", { name: "Rename" });
    await user.clear(field);
    await user.type(field, "   {Enter}");
    await user.click(screen.getByRole("button", { name: "Laptop" }));
    await user.type(screen.getByRole("textbox", { name: "Rename" }), "{Enter}");
    expect(patches()).toBe(before);

    await user.click(screen.getByRole("button", { name: "Laptop" }));
    await user.type(screen.getByRole("textbox", { name: "Rename" }), " 2{Enter}");
    await screen.findByRole("button", { name: "Laptop 2" });
    expect(patches()).toBe(before + 1);

    await user.click(screen.getByRole("button", { name: "Sign out everywhere else" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Laptop 2" })).toBeNull());
    expect(screen.getAllByRole("listitem")).toHaveLength(1);
    expect(screen.getByText("this device")).toBeTruthy();
  });

  it("refuses a short new password without asking the service", async () => {
    const user = await signedInWithTwoDevices();
    const before = fake.requests.length;
    await user.type(screen.getByLabelText("Current password"), PASSWORD);
    await user.type(screen.getByLabelText("New password"), "elevenchars");
    await user.click(screen.getByRole("button", { name: "Change password" }));
    expect(screen.getByRole("status").textContent).toBe(
      "Use at least 12 characters, preferably several words",
    );
    expect(fake.requests.length).toBe(before);
  });
});

describe("the move into an account", () => {
  it("keeps the move on the tab once its account exists, and shows the phrase at the plan", async () => {
    localStorage.setItem(
      "mivo:spaces",
      JSON.stringify([{ id: "default", name: "Home", added: "t" }]),
    );
    render(<settings.SettingsDialog section="account" onSection={() => {}} onClose={() => {}} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Continue" }));
    const group = screen.getByRole("radiogroup", { name: "Account" });
    expect(within(group).getByRole("radio", { name: "Create a Mivo account" })).toBeTruthy();
    await user.type(screen.getByLabelText("Password"), "short");
    await user.type(screen.getByLabelText("Repeat password"), "short");
    await user.click(screen.getByRole("button", { name: "Continue" }));
    expect(screen.getByRole("status").textContent).toBe(
      "Use at least 12 characters, preferably several words",
    );
    expect(session.readCloudAccount()).toBeNull();

    await user.clear(screen.getByLabelText("Password"));
    await user.type(screen.getByLabelText("Password"), PASSWORD);
    await user.clear(screen.getByLabelText("Repeat password"));
    await user.type(screen.getByLabelText("Repeat password"), PASSWORD);
    await user.click(screen.getByRole("button", { name: "Continue" }));
    await screen.findByText(/^Ready to move:/);
    expect(session.readCloudAccount()).not.toBeNull();
    const phrase = document.querySelector(".recovery-phrase")!.textContent!;
    expect(phrase.split(" ")).toHaveLength(12);
    expect(screen.queryByText("Devices")).toBeNull();
  });
});

describe("an interrupted move", () => {
  it("resumes at the plan, where a locked space's password can be given beside Check again", async () => {
    const { sealSpace } = await import("@mivo/core");
    const { writeSpaceEnvelope } = await import("../src/storage/keyStore");
    const WORK = "01HV00000000000000000WORK1";
    localStorage.setItem("mivo:spaces", JSON.stringify([{ id: WORK, name: "Work", added: "t" }]));
    writeSpaceEnvelope(WORK, (await sealSpace("work password")).envelope);
    await session.createCloudAccount(fake.origin, "Ann", PASSWORD);

    render(<settings.SettingsDialog section="account" onSection={() => {}} onClose={() => {}} />);
    expect(
      screen.getByText("The move was interrupted. Some spaces are still only on this device."),
    ).toBeTruthy();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Continue" }));
    await screen.findByText("Ready to move: —");
    expect(screen.getByRole("button", { name: "Save backup and move" })).toHaveProperty(
      "disabled",
      true,
    );
    await user.type(screen.getByLabelText("Password for “Work”"), "work password");
    await user.click(screen.getByRole("button", { name: "Check again" }));
    await screen.findByText("Ready to move: Work");
    expect(screen.queryByRole("button", { name: "Check again" })).toBeNull();
  });
});
