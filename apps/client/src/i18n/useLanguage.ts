import { useSyncExternalStore } from "react";
import { readLanguage, subscribeLanguage, writeLanguage, type Language } from "./language";

/** The current language and its setter; re-renders the caller when the language changes. */
export function useLanguage(): readonly [Language, (next: Language) => void] {
  const language = useSyncExternalStore(subscribeLanguage, readLanguage, () => "en" as const);
  return [language, writeLanguage] as const;
}
