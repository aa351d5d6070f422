import { describe, expect, it } from "vitest";
import { qslText } from "../src/i18n";

describe("qslText", () => {
  it.each([
    ["Жазбаны жариялау", "Jazbani jarialau"],
    ["Тегтер…", "Tagter…"],
    ["Хижри", "Hijri"],
    ["Хиджри", "Hijri"],
    ["Күнтізбе", "Kuntizbe"],
    ["тегсіз", "tagsiz"],
    ["«тег»", "«tag»"],
    ["категория", "kategoria"],
    ["Юлия", "Iulia"],
    ["ЮЛИЯ", "IuLIa"],
    ["Ғалым Шәріп", "Ghalim Sharip"],
    ["Ёлка, объём, съезд", "Iolka, obiom, sezd"],
    ["Жыл", "Jil"],
    ["Jyl Jylqy", "Jil Jylqy"],
    ["{count} тег", "{count} tag"],
    ["_тег 2тег", "_teg 2teg"],
    ["Mivo 10,000 — ok?", "Mivo 10,000 — ok?"],
    ["ІІМ һ ң ұ ү ө қ", "IIM h ng u u o q"],
  ])("%s → %s", (cyrillic, latin) => {
    expect(qslText(cyrillic)).toBe(latin);
  });

  it("collapses the doubled i of и/й before я, ё, ю in every case form", () => {
    // A capital becomes its Latin form with only the first letter capital: Я is "Ia".
    expect(qslText("ИЯ Ия ИЁ Иё ИЮ Ию ия иё ию йя")).toBe("Ia Ia Io Io Iu Iu ia io iu ia");
  });

  it("collapses doubled i already in Latin text too", () => {
    expect(qslText("IIA IIa Iia iia IIO iio IIU iiu")).toBe("IA Ia Ia ia IO io IU iu");
  });
});
