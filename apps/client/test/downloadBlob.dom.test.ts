import { afterEach, describe, expect, it, vi } from "vitest";
import { downloadBlob } from "../src/backup/downloadBlob";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("downloadBlob", () => {
  it("offers the data under its name and releases the address only after a minute", () => {
    vi.useFakeTimers();
    vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:file");
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const clicked: [string, string][] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      clicked.push([this.download, this.getAttribute("href")!]);
    });
    downloadBlob(new Blob(["{}"]), "mivo-key-a.mivokey");
    expect(clicked).toEqual([["mivo-key-a.mivokey", "blob:file"]]);
    expect(document.querySelector("a[download]")).toBeNull();
    // A slow engine may start reading the address well after the click.
    vi.advanceTimersByTime(59_000);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1_000);
    expect(revoke).toHaveBeenCalledWith("blob:file");
  });
});
