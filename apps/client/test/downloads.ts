import { vi } from "vitest";

/** Catches the files the page offers for download: their names and contents, in order. */
export function catchDownloads(): { names: string[]; blobs: Blob[] } {
  const caught = { names: [] as string[], blobs: [] as Blob[] };
  vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
    caught.blobs.push(blob as Blob);
    return "blob:download";
  });
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
    this: HTMLAnchorElement,
  ) {
    caught.names.push(this.download);
  });
  return caught;
}
