import { EN, type TranslationKey } from "./en";

// Russian wording is being written; English stands in until then.
export const RU: Record<TranslationKey, string> = { ...EN };
