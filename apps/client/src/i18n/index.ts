// Placeholder until the dictionaries land: texts are their keys.
export type TranslationKey = string;

export function tr(source: TranslationKey, values?: Record<string, string | number>): string {
  let text = source;
  for (const [name, value] of Object.entries(values ?? {}))
    text = text.split(`{${name}}`).join(String(value));
  return text;
}
