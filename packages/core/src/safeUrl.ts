// The one rule for every address the renderer emits, and the decoding that must come before it.

const SCHEME = /^([a-zA-Z][a-zA-Z0-9+.-]*):/;
const CONTROL = /[\u0000-\u001f\u007f]/;
const LINK_SCHEMES = new Set(["http", "https", "mailto", "tel", "zotero"]);
const IMAGE_DATA = /^data:image\/(?:png|jpeg|jpg|gif|webp);base64,/i;

/** The address when it is safe to emit as a link (or, with `image`, a picture), else null. */
export function safeUrl(raw: string, image: boolean): string | null {
  const value = raw.trim();
  if (!value || CONTROL.test(value)) return null;
  const scheme = SCHEME.exec(value)?.[1]?.toLowerCase();
  if (scheme === undefined) {
    const colon = value.indexOf(":");
    if (colon < 0) return value;
    const path = value.search(/[/?#]/);
    return path >= 0 && path < colon ? value : null;
  }
  if (image) {
    if (scheme === "http" || scheme === "https") return value;
    return scheme === "data" && IMAGE_DATA.test(value) ? value : null;
  }
  return LINK_SCHEMES.has(scheme) ? value : null;
}

/**
 * True for an address that leaves this page's server: http(s), and the scheme-relative forms
 * (`//host`, `/\host`, `\\host`) that browsers resolve to another host.
 */
export function isExternalAddress(url: string): boolean {
  return /^(?:https?:|[\\/]{2})/i.test(url);
}

/** The PDF page of a `zotero://open-pdf/` link, or null. */
export function zoteroPage(address: string): string | null {
  if (!/^zotero:\/\/open-pdf\//i.test(address)) return null;
  // Only the first page= parameter counts.
  const m = /[?&]page=(\d*)/.exec(address);
  return m?.[1] ? m[1] : null;
}

const NAMED: Readonly<Record<string, string>> = {
  amp: "&",
  lt: "<",
  gt: ">",
  quot: '"',
  apos: "'",
  nbsp: "\u00a0",
  colon: ":",
  sol: "/",
  bsol: "\\",
  tab: "\t",
  newline: "\n",
  lpar: "(",
  rpar: ")",
  num: "#",
  percnt: "%",
  quest: "?",
  equals: "=",
  period: ".",
  comma: ",",
  excl: "!",
  semi: ";",
  lowbar: "_",
  dollar: "$",
  plus: "+",
  ast: "*",
  commat: "@",
  lsqb: "[",
  rsqb: "]",
  lbrack: "[",
  rbrack: "]",
  lcub: "{",
  rcub: "}",
  verbar: "|",
  vert: "|",
  grave: "`",
  Hat: "^",
  tilde: "~",
  copy: "©",
  reg: "®",
  hyphen: "‐",
  dash: "‐",
  ndash: "–",
  mdash: "—",
};

const ESCAPE_OR_ENTITY =
  /\\([!-/:-@[-`{-~])|&(?:#(\d{1,7})|#[xX]([0-9a-fA-F]{1,6})|([A-Za-z][A-Za-z0-9]{1,31}));/g;

function fromCodePoint(code: number): string {
  return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)
    ? "\ufffd"
    : String.fromCodePoint(code);
}

/**
 * A link destination as written, with its backslash escapes and character references resolved,
 * so that the address rule judges what the browser would follow. Unknown names stay as written.
 */
export function decodeDestination(raw: string): string {
  if (!raw.includes("\\") && !raw.includes("&")) return raw;
  return raw.replace(ESCAPE_OR_ENTITY, (whole, escaped, dec, hex, name) => {
    if (escaped !== undefined) return escaped as string;
    if (dec !== undefined) return fromCodePoint(Number.parseInt(dec as string, 10));
    if (hex !== undefined) return fromCodePoint(Number.parseInt(hex as string, 16));
    return NAMED[name as string] ?? whole;
  });
}
