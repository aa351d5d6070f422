declare const __CLOUD_SERVER_URL__: string | undefined;

/** The maker's account service, fixed at build time (the test build points it at the local fake). */
export const DEFAULT_SERVER_URL: string =
  typeof __CLOUD_SERVER_URL__ === "string" ? __CLOUD_SERVER_URL__ : "https://cloud.mivo.app";
