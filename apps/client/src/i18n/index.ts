export { EN, type TranslationKey } from "./en";
export { RU } from "./ru";
export { KK_CYRL } from "./kk-cyrl";
export { DICTIONARIES, KK_LATN } from "./dictionaries";
export {
  LANGUAGES,
  LANGUAGE_KEY,
  LANGUAGE_LABELS,
  isLanguage,
  localeTag,
  readLanguage,
  subscribeLanguage,
  writeLanguage,
  type Language,
} from "./language";
export { qslText } from "./qsl";
export { tr, trCount, type CountKey } from "./tr";
export { useLanguage } from "./useLanguage";
