import type { TranslationKey } from "../i18n/en";

/** A card hue: its stored id, its name's key and its swatch. */
export interface CanvasHue {
  id: "neutral" | "sand" | "rose" | "sage" | "sky" | "lavender";
  name: TranslationKey;
  swatch: string;
}

/** The hues in palette order, clockwise from the top of the popover. */
export const CANVAS_HUES: readonly CanvasHue[] = [
  { id: "neutral", name: "pearl", swatch: "#d7d8da" },
  { id: "sand", name: "sand", swatch: "#d8c89e" },
  { id: "rose", name: "rose", swatch: "#d8adb5" },
  { id: "sage", name: "sage", swatch: "#a8c0af" },
  { id: "sky", name: "sky", swatch: "#a8bdd6" },
  { id: "lavender", name: "lavender", swatch: "#bcafd0" },
];

// Names that older versions stored; read as today's hue, never rewritten by reading.
const OLD_NAMES: Readonly<Record<string, CanvasHue["id"]>> = {
  amber: "sand",
  teal: "sage",
  blue: "sky",
};

/** The hue a stored `color` shows; anything unknown or missing is neutral. */
export function readHue(color: string | undefined): CanvasHue {
  const id = color === undefined ? "neutral" : (OLD_NAMES[color] ?? color);
  return CANVAS_HUES.find((h) => h.id === id) ?? CANVAS_HUES[0]!;
}
