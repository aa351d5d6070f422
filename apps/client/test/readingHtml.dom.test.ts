import { afterEach, describe, expect, it, vi } from "vitest";
import {
  readExternalImagesMode,
  subscribeExternalImagesMode,
  writeExternalImagesMode,
} from "../src/hooks/externalImagesMode";
import { renderReadingHtml } from "../src/ui/renderReadingHtml";

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("external-images setting", () => {
  it.each([
    [null, "ask"],
    ["load", "load"],
    ["ask", "ask"],
    ["LOAD", "ask"],
    ["{}", "ask"],
  ])("reads the stored %j as %s", (stored, mode) => {
    if (stored !== null) localStorage.setItem("mivo:externalImages", stored);
    expect(readExternalImagesMode()).toBe(mode);
  });

  it("reads ask when storage cannot be read", () => {
    vi.stubGlobal("localStorage", {
      getItem: () => {
        throw new Error("denied");
      },
    });
    expect(readExternalImagesMode()).toBe("ask");
  });

  it("stores, then tells listeners at once, until they unsubscribe", () => {
    const seen: string[] = [];
    const stop = subscribeExternalImagesMode((mode) =>
      seen.push(`${mode}:${readExternalImagesMode()}`),
    );
    writeExternalImagesMode("load");
    stop();
    writeExternalImagesMode("ask");
    expect(seen).toEqual(["load:load"]);
    expect(localStorage.getItem("mivo:externalImages")).toBe("ask");
  });

  it("lets a storage error reach the writer", () => {
    vi.stubGlobal("localStorage", {
      setItem: () => {
        throw new Error("quota");
      },
    });
    expect(() => writeExternalImagesMode("load")).toThrow("quota");
  });
});

describe("renderReadingHtml", () => {
  it("follows the stored picture mode unless given one", () => {
    const source = "![cat](https://x/c.png)";
    expect(renderReadingHtml(source)).toContain('class="deferred-image"');
    localStorage.setItem("mivo:externalImages", "load");
    expect(renderReadingHtml(source)).toContain('<img src="https://x/c.png"');
    expect(renderReadingHtml(source, false, "ask")).toContain('class="deferred-image"');
  });

  it("draws decks as cards and labels checkboxes with the editor's texts", () => {
    expect(renderReadingHtml("q :: a", true)).toContain('class="md-card"');
    const html = renderReadingHtml("- [ ] a\n- [x] b");
    expect(html).toContain('aria-label="Mark as done" />');
    expect(html).toContain('aria-label="Mark as not done" checked />');
  });
});
