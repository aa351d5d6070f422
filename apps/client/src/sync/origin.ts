/** Transaction origin of everything that came from the server; such updates are never pushed. */
export const REMOTE_ORIGIN = "mivo-sync-remote";
