declare const __APP_VERSION__: string | undefined;

/** The application version, fixed at build time from the built-in configuration. */
export const APP_VERSION: string =
  typeof __APP_VERSION__ === "string" ? __APP_VERSION__ : "0.0.0-dev";
