import { afterEach, describe, expect, it } from "vitest";
import { crashReport, installCrashLog, lastCrash, rememberCrash } from "../src/panels/crashLog";
import { ENTRY_STEPS, startPage } from "../src/pageEntry";

afterEach(() => {
  localStorage.clear();
  document.body.innerHTML = "";
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("data-shell");
});

describe("page entry", () => {
  it("installs in the fixed order: the crash log first, the theme just before mounting", () => {
    expect(ENTRY_STEPS.map(([name]) => name)).toEqual([
      "crash log",
      "shell marker",
      "window dragging",
      "native insets",
      "keyboard viewport",
      "menu slide",
      "em dash",
      "theme",
    ]);
  });

  it("applies the stored theme and the shell marker, then stops without #root", () => {
    localStorage.setItem("mivo:theme", "dark");
    expect(() => startPage()).toThrow("#root not found");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(document.documentElement.getAttribute("data-shell")).toBe("none");
  });
});

describe("crash log", () => {
  it("stores an uncaught error with its time", () => {
    const remove = installCrashLog();
    window.dispatchEvent(
      new ErrorEvent("error", { error: new Error("#root not found"), message: "x" }),
    );
    remove();
    const [time, message] = lastCrash()!.split("\n");
    expect(time).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(message).toBe("Error: #root not found");
  });

  // A reload during start-up cancels the page's own module load, and WebKit rejects it just
  // after beforeunload.
  it.each([
    ["skips a module cancelled by a reload", true, "Importing a module script failed.", false],
    [
      "skips a style sheet cancelled by a reload",
      true,
      "Unable to preload CSS for mivo:x.css",
      false,
    ],
    [
      "records a module that failed while the page stays",
      false,
      "Importing a module script failed.",
      true,
    ],
    ["records another failure while the page goes", true, "x is not a function", true],
  ])("%s", (_name, left, message, recorded) => {
    const remove = installCrashLog();
    if (left) window.dispatchEvent(new Event("beforeunload"));
    const reason = new TypeError(message);
    window.dispatchEvent(
      Object.assign(new Event("unhandledrejection"), { reason, promise: Promise.resolve() }),
    );
    remove();
    expect(lastCrash() !== null).toBe(recorded);
  });

  it("records a failed load again once a page left is shown again", () => {
    const remove = installCrashLog();
    window.dispatchEvent(new Event("beforeunload"));
    window.dispatchEvent(new Event("pageshow"));
    window.dispatchEvent(
      Object.assign(new Event("unhandledrejection"), {
        reason: new TypeError("Importing a module script failed."),
        promise: Promise.resolve(),
      }),
    );
    remove();
    expect(lastCrash()).toContain("Importing a module script failed.");
  });

  it("hides tokens and query strings, and keeps at most 12 frames", () => {
    const error = new TypeError("bad  token\tQWxhZGRpbjpvcGVuIHNlc2FtZQ123456 here");
    error.stack = [
      "TypeError: repeated",
      ...Array.from({ length: 15 }, (_, i) => `    at f${i} (app.js?v=abc123:1:${i})`),
    ].join("\n");
    const lines = crashReport(error).split("\n");
    expect(lines[0]).toBe("TypeError: bad token … here");
    expect(lines).toHaveLength(13);
    expect(lines[1]).toBe("at f0 (app.js:1:0)");
  });

  it.each([
    ["a text", "plain failure", "plain failure"],
    ["a long message", new Error("x".repeat(20) + " " + "y ".repeat(400)), null],
  ])("reports %s", (_name, thrown, want) => {
    const head = crashReport(thrown).split("\n")[0]!;
    if (want !== null) expect(head).toBe(want);
    expect(head.length).toBeLessThanOrEqual(300);
  });

  it("cuts what it stores to 4,000 characters and never throws", () => {
    const error = new Error("deep");
    error.stack = [
      "Error: deep",
      ...Array.from({ length: 12 }, () => "at " + "z ".repeat(300)),
    ].join("\n");
    rememberCrash(error);
    expect(lastCrash()!.length).toBe(4_000);
  });
});
