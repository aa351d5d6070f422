import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import type { ComponentType } from "react";
import { applyTheme, readTheme, writeTheme } from "../src/ui/theme";
import * as Icons from "../src/ui/icons";
import { installFakeHost, type FakeHost } from "./fakeHost";

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("theme", () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => document.documentElement.removeAttribute("data-theme"));

  it.each([
    ["dark", "dark"],
    ["light", "light"],
    ["DARK", "system"],
    ["", "system"],
    [null, "system"],
  ])("reads stored %j as %s", (stored, theme) => {
    if (stored !== null) localStorage.setItem("mivo:theme", stored);
    expect(readTheme()).toBe(theme);
  });

  it("sets data-theme only for a chosen theme", () => {
    writeTheme("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem("mivo:theme")).toBe("dark");
    applyTheme("system");
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
  });

  describe("title bar", () => {
    let host: FakeHost;
    beforeEach(() => {
      host = installFakeHost();
      host.answers.set("paint_title_bar", () => null);
    });
    afterEach(() => host.remove());

    it("is painted from the theme inside the shell, and errors are ignored", async () => {
      applyTheme("dark");
      applyTheme("light");
      host.answers.delete("paint_title_bar");
      applyTheme("dark");
      await settle();
      expect(host.calls.map((c) => c.args)).toEqual([
        { dark: true },
        { dark: false },
        { dark: true },
      ]);
    });
  });
});

describe("icons", () => {
  it.each([
    [12, 2.5],
    [16, 1.875],
    [20, 1.5],
    [24, 1.25],
  ])("at size %d draw with stroke %d units", (size, stroke) => {
    const { container } = render(<Icons.SearchIcon size={size} />);
    const svg = container.querySelector("svg")!;
    expect(Number(svg.getAttribute("stroke-width"))).toBeCloseTo(stroke);
    expect(svg.getAttribute("width")).toBe(String(size));
    expect(svg.getAttribute("aria-hidden")).toBe("true");
  });

  it("all share the grid, the default size and line drawing", () => {
    const components = Object.entries(Icons).filter(([name]) => name.endsWith("Icon"));
    expect(components).toHaveLength(34);
    for (const [, Component] of components) {
      const Icon = Component as ComponentType;
      const { container, unmount } = render(<Icon />);
      const svg = container.querySelector("svg")!;
      expect([
        svg.getAttribute("viewBox"),
        svg.getAttribute("width"),
        svg.getAttribute("fill"),
      ]).toEqual(["0 0 24 24", "16", "none"]);
      unmount();
    }
  });

  it("shows state", () => {
    const pin = render(<Icons.PinIcon filled />).container;
    expect(pin.querySelector('path[fill="currentColor"]')).not.toBeNull();
    const link = render(<Icons.LinkIcon linked />).container;
    expect(link.querySelectorAll("path")).toHaveLength(3);
  });
});
