import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { useState } from "react";
import { Workspace } from "@mivo/core";
import { bindPageSpace } from "../src/hooks/pageSpace";
import { NARROW_MEDIA } from "../src/hooks/layout";
import { SettingsDialog } from "../src/panels/settings/SettingsDialog";
import type { SpaceServices } from "../src/panels/spaces/spaceServices";
import { backupsWithoutSchedule, renderWith } from "./servicesKit";

const SPACE = "01HV0000000000000000000000";
let ws: Workspace;

function media(narrow: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: narrow && query === NARROW_MEDIA,
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
}

/** The dialog in a host that keeps its section, as the shell does. */
function mount(initial: string | null = null) {
  const onClose = vi.fn();
  const sections: (string | null)[] = [];
  function Host() {
    const [section, setSection] = useState<string | null>(initial);
    return (
      <SettingsDialog
        section={section}
        onSection={(next) => {
          sections.push(next);
          setSection(next);
        }}
        onClose={onClose}
      />
    );
  }
  render(<Host />);
  return { onClose, sections };
}

const navItems = () => [...document.querySelectorAll(".settings-nav-item")];
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

let spaces: Partial<SpaceServices> = {};
const render = (ui: ReactElement) => renderWith({ spaces, backup: backupsWithoutSchedule() }, ui);

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("mivo:spaces", JSON.stringify([{ id: SPACE, name: "Home", added: "t" }]));
  localStorage.setItem("mivo:activeSpace", SPACE);
  ws = new Workspace(SPACE);
  bindPageSpace({ workspace: ws, openNoteBody: () => ({}) as never });
  spaces = { spaceId: SPACE };
  media(false);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete globalThis.MivoBiometric;
});

describe("SettingsDialog frame", () => {
  it("wide: the list beside Account, the shown section marked before any is chosen", () => {
    mount();
    expect(navItems().map((b) => b.textContent)).toEqual([
      "Account",
      "Space",
      "Interface",
      "Daily reminder",
      "Data",
      "Updates",
    ]);
    const marked = () => document.querySelectorAll(".settings-nav-item.active, [aria-current]");
    expect([...marked()].map((b) => b.textContent)).toEqual(["Account"]);
    expect(screen.getByText("Move to a Mivo account")).toBeTruthy();
    expect(screen.getByText(/^Mivo \S+$/)).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close settings" }));
    fireEvent.click(screen.getByRole("button", { name: "Data" }));
    expect([...marked()].map((b) => b.textContent)).toEqual(["Data"]);
    expect(document.querySelector('[data-section="data"]')).not.toBeNull();
  });

  it("narrow: the list alone, then one section with Back; Escape closes", () => {
    media(true);
    const { onClose, sections } = mount();
    expect(navItems()).toHaveLength(6);
    expect(document.querySelector(".settings-content")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Data" }));
    expect(navItems()).toHaveLength(0);
    expect(screen.getAllByRole("heading")[0]!.textContent).toBe("Data");
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(sections).toEqual(["data", null]);
    expect(navItems()).toHaveLength(6);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("the Interface section", () => {
  it("keeps one calendar scale offered: four off leave the fifth disabled", () => {
    mount("view");
    const calendar = document.querySelector<HTMLElement>('[data-block="calendar"]')!;
    const scale = (name: string) => within(calendar).getByRole("button", { name });
    for (const name of ["Day", "3 days", "Week", "Month"]) fireEvent.click(scale(name));
    expect(scale("Year").hasAttribute("disabled")).toBe(true);
    expect(scale("Day").getAttribute("aria-pressed")).toBe("false");
    expect(JSON.parse(localStorage.getItem("mivo:calendarViews.v3")!)).toEqual(["year"]);
  });

  it("renames the cards tag on every deck, a slash turned into a space", () => {
    const deck = ws.createNote({ tags: ["cards/words"] });
    const top = ws.createNote({ tags: ["cards", "other"] });
    mount("view");
    fireEvent.change(field("Cards"), { target: { value: "flash/cards" } });
    fireEvent.keyDown(field("Cards"), { key: "Enter" });
    fireEvent.blur(field("Cards"));
    expect(ws.getNote(deck.id)!.tags).toEqual(["flash cards/words"]);
    expect(ws.getNote(top.id)!.tags).toEqual(["flash cards", "other"]);
    expect(field("Cards").value).toBe("flash cards");
  });

  it("refuses the cards name for the templates tag; Escape reverts the field and the dialog stays", () => {
    const { onClose } = mount("view");
    fireEvent.change(field("Templates"), { target: { value: "cards" } });
    fireEvent.blur(field("Templates"));
    expect(field("Templates").value).toBe("templates");
    expect(ws.reservedTag("templates")).toBe("templates");

    fireEvent.change(field("Cards"), { target: { value: "decks" } });
    fireEvent.keyDown(field("Cards"), { key: "Escape" });
    expect(field("Cards").value).toBe("cards");
    expect(onClose).not.toHaveBeenCalled();
    expect(field("Cards").maxLength).toBe(40);
  });
});

describe("a service tag name typed when the phone's Back closes the section", () => {
  it.each([
    ["is committed", [], "flash"],
    ["put back by Escape stays put back", ["Escape"], "cards"],
    ["refused stays refused", [], "cards", "templates"],
  ])("%s", (_, keys, expected, typed = "flash") => {
    media(true);
    mount("view");
    fireEvent.change(field("Cards"), { target: { value: typed } });
    for (const key of keys) fireEvent.keyDown(field("Cards"), { key });
    // The Back closes the section without the field ever losing the focus.
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(navItems()).toHaveLength(6);
    expect(ws.reservedTag("cards")).toBe(expected);
    expect(ws.reservedTag("templates")).toBe("templates");
  });
});

describe("the Space section with an account signed in", () => {
  it("offers no space password, and fingerprint forgetting covers both slots", () => {
    localStorage.setItem(
      "mivo:cloud",
      JSON.stringify({ v: 1, token: "t", account: { id: "acc1", handle: "me" } }),
    );
    const forget = vi.fn();
    globalThis.MivoBiometric = {
      available: () => true,
      has: (slot) => slot === "cloud:acc1",
      forget,
      save: () => {},
      open: () => {},
    };
    mount("space");
    expect(screen.queryByText("Space password")).toBeNull();
    expect(screen.queryByRole("button", { name: "Connect with a key" })).toBeNull();
    fireEvent.click(
      screen.getByRole("button", { name: "Stop unlocking with fingerprint on this device" }),
    );
    expect(forget.mock.calls.map(([slot]) => slot)).toEqual(["vault", "cloud:acc1"]);
    expect(localStorage.getItem("mivo:biometricDeclined:vault")).toBe("1");
    expect(localStorage.getItem("mivo:biometricDeclined:cloud:acc1")).toBe("1");
    expect(screen.queryByText("Fingerprint")).toBeNull();
  });

  it("without an account: the password block, and no fingerprint block while nothing is kept", () => {
    globalThis.MivoBiometric = {
      available: () => true,
      has: () => false,
      forget: () => {},
      save: () => {},
      open: () => {},
    };
    mount("space");
    expect(screen.getByText("Space password")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Set password" })).toBeTruthy();
    expect(screen.queryByText("Fingerprint")).toBeNull();
  });
});
