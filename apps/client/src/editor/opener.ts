// Addresses that leave the page go to the system's opener, which takes only absolute addresses of
// a few schemes: anything the renderer would call relative must not reach it as written.
import { invoke, runsInBrowser } from "../host";

const ABSOLUTE = /^(?:https?:\/\/|mailto:|tel:|zotero:\/\/)/i;
const EMAIL = /^[^\s@/\\:]+@[^\s@/\\:]+\.[^\s@/\\:]+$/;
const WWW = /^www\.[^\s/\\]+\.[^\s\\]*$/i;

/** The absolute address to hand the opener for a link target, or null to refuse it. */
export function openerUrl(target: string): string | null {
  const value = target.trim();
  if (!value || /[\u0000-\u001f\u007f\s]/.test(value)) return null;
  if (ABSOLUTE.test(value)) return value;
  if (WWW.test(value)) return `https://${value}`;
  if (EMAIL.test(value)) return `mailto:${value}`;
  return null;
}

/** Opens an address outside the application; refused addresses and opener errors do nothing. */
export function openExternalUrl(target: string): boolean {
  const url = openerUrl(target);
  if (!url) return false;
  if (runsInBrowser()) {
    window.open(url, "_blank", "noopener,noreferrer");
  } else {
    invoke("plugin:opener|open_url", { url }).catch(() => {});
  }
  return true;
}
