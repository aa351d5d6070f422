import { renderMarkdownHtml, type ExternalImagesMode } from "@mivo/core";
import { tr } from "../i18n";
import { readExternalImagesMode } from "../hooks/externalImagesMode";

/** The reading view's HTML: in-app wiki links, the device's picture mode, translated checkboxes. */
export function renderReadingHtml(
  source: string,
  cards = false,
  images: ExternalImagesMode = readExternalImagesMode(),
): string {
  return renderMarkdownHtml(source, {
    cards,
    externalImages: images,
    checkboxLabels: { check: tr("mark-as-done-2"), uncheck: tr("mark-as-not-done") },
  });
}
