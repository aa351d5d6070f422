import { tr } from "../../i18n";

const NAME_LIMIT = 40;
// Letters and digits of any script stay (with the marks that belong to them); every other run is
// one hyphen.
const SEPARATOR_RUN = /[^\p{L}\p{M}\p{N}]+/gu;
const HAS_WORD = /[\p{L}\p{N}]/u;

/** The key file's name for a space: "mivo-key-" and the cleaned name, ".mivokey". */
export function spaceKeyFileName(name: string): string {
  const cleaned = HAS_WORD.test(name)
    ? Array.from(name.replace(SEPARATOR_RUN, "-")).slice(0, NAME_LIMIT).join("")
    : tr("space-word");
  return `mivo-key-${cleaned}.mivokey`;
}
