// A minute is long enough for any engine to start the download: WebKit may read the object URL
// after a zero-delay timer has already released it.
const RELEASE_AFTER_MS = 60_000;

/** Offers the data to the person as a file download under the given name. */
export function downloadBlob(data: Blob, fileName: string): void {
  const url = URL.createObjectURL(data);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  document.body.append(link);
  try {
    link.click();
  } finally {
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), RELEASE_AFTER_MS);
  }
}
