// The flags every Chromium of the desktop benches runs with, so that the peer and its seeding
// start the same browser.
export const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
