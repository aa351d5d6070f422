// Colours fenced code in rendered HTML. Grammars load on first use, from the page's own bundle; so
// does their table, which brings the editor's library with it and has no place on the first screen.
import type { LanguageDescription } from "@codemirror/language";
import { classHighlighter, highlightCode } from "@lezer/highlight";
import { escapeHtml } from "@mivo/core";

type CodeParser = Awaited<ReturnType<LanguageDescription["load"]>>["language"]["parser"];

const BLOCK = /<pre><code class="language-([A-Za-z0-9_#+.-]+)">([\s\S]*?)<\/code><\/pre>/g;

function unescapeHtml(html: string): string {
  return html.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");
}

function colour(code: string, parser: CodeParser): string {
  let out = "";
  highlightCode(
    code,
    parser.parse(code),
    classHighlighter,
    (text, classes) => {
      out += classes ? `<span class="${classes}">${escapeHtml(text)}</span>` : escapeHtml(text);
    },
    () => {
      out += "\n";
    },
  );
  return out;
}

/** A colouring function over a language table; each name's lookup is cached for the page's life. */
export function createCodeHighlighter(
  table: readonly LanguageDescription[],
): (html: string) => Promise<string> {
  const grammars = new Map<string, Promise<CodeParser | null>>();
  const grammar = (name: string): Promise<CodeParser | null> => {
    let found = grammars.get(name);
    if (!found) {
      const description = table.find(
        (l) => l.name.toLowerCase() === name || l.alias.includes(name),
      );
      // A grammar that fails to load counts as none, for good.
      found = description
        ? description.load().then(
            (support) => support.language.parser,
            () => null,
          )
        : Promise.resolve(null);
      grammars.set(name, found);
    }
    return found;
  };
  return async (html) => {
    const blocks = [...html.matchAll(BLOCK)];
    if (!blocks.length) return html;
    const parsers = await Promise.all(blocks.map((m) => grammar(m[1]!.toLowerCase())));
    let out = "";
    let pos = 0;
    blocks.forEach((m, i) => {
      const parser = parsers[i];
      if (!parser) return;
      let body: string;
      try {
        body = colour(unescapeHtml(m[2]!), parser);
      } catch {
        return;
      }
      out += html.slice(pos, m.index) + `<pre><code class="language-${m[1]}">${body}</code></pre>`;
      pos = m.index + m[0].length;
    });
    return out + html.slice(pos);
  };
}

let pageHighlighter: Promise<(html: string) => Promise<string>> | null = null;

/** Colours the recognised fenced code blocks of rendered HTML; the same string when there are none. */
export async function highlightCodeBlocks(html: string): Promise<string> {
  if (!html.includes('<pre><code class="language-')) return html;
  pageHighlighter ??= import("@codemirror/language-data").then(
    ({ languages }) => createCodeHighlighter(languages),
    (error: unknown) => {
      // A table that could not be fetched leaves this text plain; the next one tries again.
      pageHighlighter = null;
      throw error;
    },
  );
  let highlight: (html: string) => Promise<string>;
  try {
    highlight = await pageHighlighter;
  } catch {
    return html;
  }
  return highlight(html);
}
