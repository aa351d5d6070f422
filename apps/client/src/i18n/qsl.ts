// Kazakh Cyrillic to Latin, letter by letter, then a few fixed forms.
// prettier-ignore
const LETTERS: Record<string, string> = {
  а: "a", ә: "a", б: "b", в: "v", г: "g", ғ: "gh", д: "d", е: "e", ё: "io", ж: "j", з: "z",
  и: "i", й: "i", к: "k", қ: "q", л: "l", м: "m", н: "n", ң: "ng", о: "o", ө: "o", п: "p",
  р: "r", с: "s", т: "t", у: "u", ұ: "u", ү: "u", ф: "f", х: "kh", һ: "h", ц: "s", ч: "ch",
  ш: "sh", щ: "sh", ъ: "", ы: "i", і: "i", ь: "", э: "e", ю: "iu", я: "ia",
};

const TABLE = new Map<string, string>();
for (const [lower, latin] of Object.entries(LETTERS)) {
  TABLE.set(lower, latin);
  TABLE.set(lower.toUpperCase(), latin.charAt(0).toUpperCase() + latin.slice(1));
}

// и/й before я, ё, ю would read "ii"; each rule runs over the whole text before the next.
// prettier-ignore
const COLLAPSE: ReadonlyArray<readonly [string, string]> = [
  ["IIA", "IA"], ["IIa", "Ia"], ["Iia", "Ia"], ["iia", "ia"],
  ["IIO", "IO"], ["IIo", "Io"], ["Iio", "Io"], ["iio", "io"],
  ["IIU", "IU"], ["IIu", "Iu"], ["Iiu", "Iu"], ["iiu", "iu"],
];

/** Transliterates Kazakh Cyrillic text to the Latin script; other characters stay as they are. */
export function qslText(text: string): string {
  let out = "";
  for (const ch of text) out += TABLE.get(ch) ?? ch;
  for (const [from, to] of COLLAPSE) out = out.split(from).join(to);
  // \b without the u flag is exactly the ASCII word boundary these forms need.
  return out
    .replace(/\bTeg/g, "Tag")
    .replace(/\bteg/g, "tag")
    .replace(/\bKh(?:idj|ij)ri\b/g, "Hijri")
    .replace(/\bJyl\b/g, "Jil");
}
