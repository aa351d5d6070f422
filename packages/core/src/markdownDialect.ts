import { GFM, parser, type MarkdownExtension } from "@lezer/markdown";

/**
 * The system's one Markdown dialect: CommonMark with GFM tables, task lists, strikethrough and
 * autolinks. The editor and the renderer both configure their parser with it.
 */
export const MARKDOWN_DIALECT: MarkdownExtension = GFM;

/** The Markdown parser configured with `MARKDOWN_DIALECT`. */
export const markdownParser = parser.configure(MARKDOWN_DIALECT);
