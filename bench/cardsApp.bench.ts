// One card answer in the whole built page, key to the next card laid out: the cards view with the
// Library, the tasks column and the shell beside it, one deck of 150 cards among 20 other notes.
// panels.bench.ts holds the view alone against a bare review; the gap between the two is what the
// rest of the page costs an answer.
import { loadavg } from "node:os";
import { isolateCrossOrigin, openBuiltSealedPage } from "./pageBench";

const at = (xs: number[], q: number) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * q)]!;

const { page, close } = await openBuiltSealedPage(async (page) => {
  await isolateCrossOrigin(page);
});
try {
  if (!(await page.evaluate(() => crossOriginIsolated))) {
    throw new Error("the page is not cross-origin isolated: its clock would round");
  }
  const paste = async (text: string) => {
    await page.getByRole("button", { name: "New note" }).click();
    await page.locator(".panel-editor .cm-content").click();
    await page.keyboard.insertText(text);
    await page.locator(".note-row-title", { hasText: text.split("\n")[0]!.slice(2) }).waitFor();
  };
  for (let n = 0; n < 20; n++) await paste(`# Other ${n}\nsome words ${n}`);
  const cards = Array.from({ length: 150 }, (_, i) => `question ${i} :: answer ${i}`);
  await paste(`# Cells\n${cards.join("\n")}`);
  await page.getByRole("textbox", { name: "Tags…" }).fill("cards");
  await page.getByRole("textbox", { name: "Tags…" }).press("Enter");
  await page.getByRole("button", { name: "Study these cards" }).click();
  await page.getByText(/ left$/).waitFor();

  const times: number[] = [];
  for (let run = 0; run < 130; run++) {
    await page.evaluate(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: " " })));
    await page.locator(".cards-grade.remembered").waitFor({ state: "visible" });
    const t = await page.evaluate(
      () =>
        new Promise<number>((resolve) => {
          let start = 0;
          const observer = new MutationObserver(() => {
            observer.disconnect();
            // Style and layout of the next card are part of drawing it; the paint waits a frame.
            void document.body.offsetHeight;
            resolve(performance.now() - start);
          });
          observer.observe(document.querySelector(".cards-review")!, {
            subtree: true,
            childList: true,
            characterData: true,
            attributes: true,
          });
          start = performance.now();
          window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight" }));
        }),
    );
    if (run >= 20) times.push(t);
  }
  console.log(
    `cards in the whole page, one answer to the next card laid out: median ${at(times, 0.5).toFixed(2)} ms (quartiles ${at(times, 0.25).toFixed(2)}-${at(times, 0.75).toFixed(2)}, ${times.length} answers, load ${loadavg()[0]!.toFixed(1)})   goal: ≤ 1.5× a bare review (panels.bench.ts)`,
  );
} finally {
  await close();
}
