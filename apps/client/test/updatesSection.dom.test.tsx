import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { forgetPortableInfo } from "../src/host";
import { tr, writeLanguage } from "../src/i18n";
import { UpdatesSection } from "../src/panels/settings/UpdatesSection";
import { installFakeHost, type FakeHost } from "./fakeHost";

let host: FakeHost | null = null;
afterEach(() => {
  cleanup();
  writeLanguage("en");
  host?.remove();
  host = null;
  forgetPortableInfo();
});

function installedHost(checks: unknown[]): FakeHost {
  host = installFakeHost();
  host.answers.set("portable_info", () => null);
  host.answers.set("plugin:updater|check", () => checks.shift() ?? null);
  host.answers.set("plugin:updater|download_and_install", () => null);
  host.answers.set("plugin:process|restart", () => null);
  return host;
}

describe("UpdatesSection", () => {
  it("in a browser tab only says the web version is always the latest", async () => {
    render(<UpdatesSection />);
    expect(await screen.findByText(/The web version is always the latest/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Check for updates" })).toBeNull();
  });

  it("checks only on a press and shows what it found with its notes", async () => {
    installedHost([{ version: "0.9.11", notes: "Faster start\nFewer clicks" }]);
    render(<UpdatesSection />);
    const check = await screen.findByRole("button", { name: "Check for updates" });
    expect(host!.calls.map((c) => c.command)).not.toContain("plugin:updater|check");
    await userEvent.click(check);
    expect(await screen.findByText("Version 0.9.11 is out")).toBeTruthy();
    expect(screen.getByText(/Fewer clicks/)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Update and restart" })).toBeTruthy();
  });

  it("gives the buttons back when an apply ends without a restart", async () => {
    // The second check, made by the apply itself, finds nothing any more.
    installedHost([{ version: "0.9.11" }, null]);
    render(<UpdatesSection />);
    await userEvent.click(await screen.findByRole("button", { name: "Check for updates" }));
    await userEvent.click(await screen.findByRole("button", { name: "Update and restart" }));
    await waitFor(() =>
      expect(
        (screen.getByRole("button", { name: "Check for updates" }) as HTMLButtonElement).disabled,
      ).toBe(false),
    );
    expect(host!.calls.map((c) => c.command)).not.toContain("plugin:process|restart");
  });

  it.each([
    ["en", "Could not check for updates"],
    ["ru", "Не удалось проверить обновления"],
    ["kk-Cyrl", "Жаңартуларды тексеру мүмкін болмады"],
    ["kk-Latn", "Jangartulardi tekseru mumkin bolmadi"],
  ] as const)(
    "in %s says in its own words that a check failed, the engine's text below; the next check clears it",
    async (language, words) => {
      writeLanguage(language);
      installedHost([]);
      host!.answers.set("plugin:updater|check", () => {
        throw "Could not resolve host: mivo.app";
      });
      render(<UpdatesSection />);
      await userEvent.click(await screen.findByRole("button", { name: tr("check-for-updates") }));
      const alert = await screen.findByRole("alert");
      expect([...alert.querySelectorAll("p")].map((p) => p.textContent)).toEqual([
        words,
        "Could not resolve host: mivo.app",
      ]);
      host!.answers.set("plugin:updater|check", () => null);
      await userEvent.click(screen.getByRole("button", { name: tr("check-for-updates") }));
      expect(await screen.findByText(tr("this-is-the-latest-version"))).toBeTruthy();
      expect(screen.queryByRole("alert")).toBeNull();
    },
  );

  it("says an update failed in the person's words with the host's text below", async () => {
    writeLanguage("ru");
    installedHost([{ version: "0.9.11" }, { version: "0.9.11" }]);
    host!.answers.set("plugin:updater|download_and_install", () => {
      throw "signature does not match";
    });
    render(<UpdatesSection />);
    await userEvent.click(await screen.findByRole("button", { name: tr("check-for-updates") }));
    await userEvent.click(await screen.findByRole("button", { name: tr("update-and-restart") }));
    const alert = await screen.findByRole("alert");
    expect([...alert.querySelectorAll("p")].map((p) => p.textContent)).toEqual([
      "Не удалось обновить",
      "signature does not match",
    ]);
  });
});
