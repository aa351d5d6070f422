import type { Language } from "../i18n/language";

declare const __MIVO_SITE_URL__: string | undefined;

/** The maker's web site, fixed at build time. */
export const SITE_URL: string =
  typeof __MIVO_SITE_URL__ === "string" ? __MIVO_SITE_URL__ : "https://mivo.app";

/** The content-rules page in the interface language (English for any other). */
export function contentRulesUrl(language: Language): string {
  const suffix = language === "ru" ? ".ru" : language.startsWith("kk") ? ".kk" : "";
  return new URL(`/content-rules${suffix}.html`, SITE_URL).toString();
}
