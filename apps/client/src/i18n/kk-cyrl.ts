import { EN, type TranslationKey } from "./en";

// Kazakh (Cyrillic) wording is being written; English stands in until then.
export const KK_CYRL: Record<TranslationKey, string> = { ...EN };
