/** The server-side name of a document: SHA-256 of "nameSalt:name" in lower-case hex. */
export async function hideDocName(nameSalt: string, name: string): Promise<string> {
  const digest = await crypto.subtle.digest(
    "SHA-256",
    new TextEncoder().encode(`${nameSalt}:${name}`),
  );
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}
