import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type I18n = typeof import("../src/i18n");

// The module reads the stored choice once, when it loads.
async function load(stored?: string): Promise<I18n> {
  if (stored !== undefined) localStorage.setItem("mivo:language", stored);
  vi.resetModules();
  return import("../src/i18n");
}

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("lang");
});
afterEach(() => vi.restoreAllMocks());

describe("stored language", () => {
  it.each([
    [undefined, "en", "en-US"],
    ["de", "en", "en-US"],
    ["", "en", "en-US"],
    ["EN", "en", "en-US"],
    ["ru", "ru", "ru-RU"],
    ["kk-Cyrl", "kk-Cyrl", "kk-Cyrl-KZ"],
    ["kk-Latn", "kk-Latn", "kk-Latn-KZ"],
  ])("stored %j reads as %s with lang %s", async (stored, language, tag) => {
    const i18n = await load(stored);
    expect(i18n.readLanguage()).toBe(language);
    expect(document.documentElement.getAttribute("lang")).toBe(tag);
  });

  it("reads English when local storage throws", async () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("blocked", "SecurityError");
    });
    expect((await load()).readLanguage()).toBe("en");
  });
});

describe("writeLanguage", () => {
  it("stores the choice, sets lang and calls listeners in order", async () => {
    const i18n = await load();
    const calls: string[] = [];
    i18n.subscribeLanguage((l) => calls.push(`a:${l}`));
    const remove = i18n.subscribeLanguage((l) => calls.push(`b:${l}`));
    i18n.writeLanguage("ru");
    expect(localStorage.getItem("mivo:language")).toBe("ru");
    expect(document.documentElement.getAttribute("lang")).toBe("ru-RU");
    expect(i18n.readLanguage()).toBe("ru");
    remove();
    i18n.writeLanguage("kk-Latn");
    expect(calls).toEqual(["a:ru", "b:ru", "a:kk-Latn"]);
  });

  it("does nothing for the current language", async () => {
    const i18n = await load("ru");
    const listener = vi.fn();
    i18n.subscribeLanguage(listener);
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    i18n.writeLanguage("ru");
    expect(listener).not.toHaveBeenCalled();
    expect(setItem).not.toHaveBeenCalled();
  });

  it("still switches when storage refuses the write", async () => {
    const i18n = await load();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const listener = vi.fn();
    i18n.subscribeLanguage(listener);
    expect(() => i18n.writeLanguage("kk-Cyrl")).not.toThrow();
    expect(i18n.readLanguage()).toBe("kk-Cyrl");
    expect(document.documentElement.getAttribute("lang")).toBe("kk-Cyrl-KZ");
    expect(listener).toHaveBeenCalledWith("kk-Cyrl");
  });

  it("rejects a value that is not a language", async () => {
    const i18n = await load();
    expect(() => i18n.writeLanguage("de" as never)).toThrow("Unknown interface language: de");
    expect(i18n.readLanguage()).toBe("en");
  });
});

describe("useLanguage", () => {
  it("re-renders with the new language and writes through its setter", async () => {
    const i18n = await load();
    const { result } = renderHook(() => i18n.useLanguage());
    expect(result.current[0]).toBe("en");
    act(() => result.current[1]("ru"));
    expect(result.current[0]).toBe("ru");
    act(() => i18n.writeLanguage("kk-Latn"));
    expect(result.current[0]).toBe("kk-Latn");
  });
});

describe("localeTag", () => {
  it("follows the current language by default", async () => {
    const i18n = await load("kk-Cyrl");
    expect(i18n.localeTag()).toBe("kk-Cyrl-KZ");
    expect(i18n.localeTag("en")).toBe("en-US");
  });
});

describe("menu data", () => {
  it("lists the languages in menu order with their own names", async () => {
    const { LANGUAGES, LANGUAGE_LABELS } = await load();
    expect(LANGUAGES.map((l) => LANGUAGE_LABELS[l])).toEqual([
      "English",
      "Қазақша",
      "Qazaqsha",
      "Русский",
    ]);
  });
});
