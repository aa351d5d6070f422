// Wiki links: a title between double square brackets, optionally a bar and the text to show.

export interface WikiLink {
  /** The title as written, trimmed. */
  target: string;
  /** The trimmed text after the bar, present only when non-empty. */
  alias?: string;
  /** Offset of the opening brackets (UTF-16 code units). */
  from: number;
  /** Offset just after the closing brackets. */
  to: number;
}

const CODE = /```[\s\S]*?```|~~~[\s\S]*?~~~|`[^`\n]*`/g;
const LINK = /\[\[([^\][\n|]+)(?:\|([^\][\n]*))?\]\]/g;

/** The wiki links of a text in order, skipping code and links escaped by a backslash. */
export function parseWikiLinks(source: string): WikiLink[] {
  if (!source.includes("[[")) return [];
  // Blanked, not removed, so that offsets stay those of the text as written.
  const text = source.replace(CODE, (m) => " ".repeat(m.length));
  const links: WikiLink[] = [];
  for (const m of text.matchAll(LINK)) {
    let slashes = 0;
    for (let i = m.index - 1; i >= 0 && text[i] === "\\"; i--) slashes++;
    if (slashes % 2 === 1) continue;
    const target = m[1]!.trim();
    if (!target) continue;
    const alias = m[2]?.trim();
    const link: WikiLink = { target, from: m.index, to: m.index + m[0].length };
    if (alias) link.alias = alias;
    links.push(link);
  }
  return links;
}

/** What a link shows: its alias, else its target. */
export function linkLabel(link: Pick<WikiLink, "target" | "alias">): string {
  return link.alias ?? link.target;
}
