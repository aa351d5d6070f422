import { isLanguage, LANGUAGE_KEY, readLanguage, writeLanguage, type Language } from "../i18n";
import { writeRecord } from "../storage/durableRecords";
import { readStored } from "../storage/pageStorage";
import { applyTheme, readTheme } from "../ui/theme";

// Local storage reaches the disk seconds after a write, so a crash right after a choice would
// undo it; the choices made in the settings also keep a copy that a start puts back.

/** Switches the interface language and keeps the choice through a crash. */
export function chooseLanguage(language: Language): void {
  writeLanguage(language);
  try {
    writeRecord(LANGUAGE_KEY, language);
  } catch {
    // A refusing storage keeps the language for this page, as writeLanguage does.
  }
}

/**
 * The language and the theme are taken from local storage before the lost writes are put back;
 * this makes them follow what was put back. Run before the first screen is drawn.
 */
export function followRestoredSettings(): void {
  const stored = readStored(LANGUAGE_KEY);
  const language = isLanguage(stored) ? stored : "en";
  if (language !== readLanguage()) writeLanguage(language);
  const theme = readTheme();
  if ((document.documentElement.getAttribute("data-theme") ?? "system") !== theme)
    applyTheme(theme);
}
