/** The database of the installation's own records, which every start reads first. */
export const RECORDS_DB = "mivo:records";

/**
 * Opens the records database and closes it at once, creating nothing: run by the page's first
 * script. WebKit's first opening of a database reads the size of every database the origin holds,
 * hundreds of milliseconds with ten thousand notes; started here, that reading overlaps the
 * loading of the page's code. On a first start there is no database, and its creation is undone,
 * so the start's own opening still makes it with its stores. Self-contained: the page's build
 * writes its text into the HTML.
 */
export function warmStorage(name: string): void {
  try {
    const request = indexedDB.open(name);
    request.onupgradeneeded = () => request.transaction?.abort();
    request.onsuccess = () => request.result.close();
    request.onerror = (event) => event.preventDefault();
  } catch {
    // The start's own probe reports a storage that refuses.
  }
}
