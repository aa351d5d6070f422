import { expect, test } from "@playwright/test";

// A menu that opens on press, drawn into the built page (which installs the slide picking).
async function setUp(page: import("@playwright/test").Page) {
  await page.goto("/");
  await page.locator("#root > *").first().waitFor();
  await page.evaluate(() => {
    const w = window as unknown as { picked: string[] };
    w.picked = [];
    const opener = document.createElement("button");
    opener.textContent = "More";
    opener.style.cssText = "position:fixed;left:10px;top:10px;width:80px;height:30px";
    opener.addEventListener("pointerdown", (e) => {
      e.preventDefault();
      const menu = document.createElement("div");
      menu.setAttribute("role", "menu");
      menu.style.cssText = "position:fixed;left:10px;top:50px;width:120px";
      for (const name of ["Rename", "Delete"]) {
        const item = document.createElement("button");
        item.setAttribute("role", "menuitem");
        item.textContent = name;
        item.style.cssText = "display:block;width:120px;height:30px";
        item.addEventListener("click", () => {
          w.picked.push(name);
          menu.remove();
        });
        menu.append(item);
      }
      document.body.append(menu);
    });
    const under = document.createElement("button");
    under.textContent = "Under";
    under.style.cssText = "position:fixed;left:10px;top:150px";
    under.addEventListener("click", () => w.picked.push("under"));
    document.body.append(opener, under);
  });
}

const picked = (page: import("@playwright/test").Page) =>
  page.evaluate(() => (window as unknown as { picked: string[] }).picked);

test("one press, a slide and a release pick an item of a menu that opened during the press", async ({
  page,
}) => {
  await setUp(page);
  await page.mouse.move(40, 25);
  await page.mouse.down();
  await page.mouse.move(40, 60, { steps: 5 });
  await page.mouse.move(40, 95, { steps: 5 });
  await expect(page.getByRole("menuitem", { name: "Delete" })).toHaveClass("hot");
  await page.mouse.up();
  expect(await picked(page)).toEqual(["Delete"]);
});

test("a release in place leaves the menu open for an ordinary tap", async ({ page }) => {
  await setUp(page);
  await page.mouse.click(40, 25);
  await expect(page.getByRole("menu")).toBeVisible();
  await page.getByRole("menuitem", { name: "Rename" }).click();
  expect(await picked(page)).toEqual(["Rename"]);
});
