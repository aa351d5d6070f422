import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "./fakeHost";

const settle = () => new Promise((r) => setTimeout(r, 0));

// A system colour scheme that the test switches.
function systemScheme() {
  let dark = false;
  const listeners = new Set<() => void>();
  vi.stubGlobal("matchMedia", (query: string) => ({
    media: query,
    get matches() {
      return query.includes("dark") && dark;
    },
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  }));
  return (value: boolean) => {
    dark = value;
    for (const l of [...listeners]) l();
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
  document.documentElement.removeAttribute("data-theme");
});

describe("title bar following the system", () => {
  it.each([
    ["system", [{ dark: false }, { dark: true }]],
    ["light", [{ dark: false }, { dark: false }]],
  ] as const)("in %s mode inside the shell", async (theme, painted) => {
    const setSystemDark = systemScheme();
    const host = installFakeHost();
    host.answers.set("paint_title_bar", () => null);
    vi.resetModules();
    const { applyTheme } = await import("../src/ui/theme");
    applyTheme(theme);
    setSystemDark(true);
    await settle();
    expect(host.calls.map((c) => c.args)).toEqual(painted);
    host.remove();
  });
});
