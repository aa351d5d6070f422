import { expect, test } from "@playwright/test";
import { localFirstRun, PASSWORD } from "./fixtures/firstRun";

const DAMAGED = "Part of the encrypted data is damaged or was written with another key.";
const b64 = (n: number, length: number) => Buffer.alloc(length, n).toString("base64");

test("a vault whose password door is damaged says so, and the right password is no cure", async ({
  page,
}) => {
  const phrase = await localFirstRun(page);

  const damaged = await page.evaluate(() => {
    const vault = JSON.parse(localStorage.getItem("mivo:localVault")!);
    vault.password.iterations = 0;
    localStorage.setItem("mivo:localVault", JSON.stringify(vault));
    return localStorage.getItem("mivo:localVault");
  });
  await page.reload();
  await page.getByLabel("Local password").fill(PASSWORD);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.getByRole("alert")).toHaveText(DAMAGED);
  // The sound recovery door still opens the vault, and nothing was written over the damaged one.
  expect(await page.evaluate(() => localStorage.getItem("mivo:localVault"))).toBe(damaged);
  await page.getByRole("button", { name: "Reset password" }).click();
  await page.getByLabel("twelve words separated by spaces").fill(phrase);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await expect(page.getByTestId("app")).toBeVisible();
});

for (const [name, salt, id] of [
  ["a salt that is not base64", "not base64!", "default"],
  ["a space id that is not one Mivo makes", b64(1, 16), "note"],
] as const) {
  test(`a vault package with ${name} is refused and the first run stays`, async ({ page }) => {
    const door = (s: string) => ({
      salt: s,
      iterations: 600000,
      iv: b64(2, 12),
      wrapped: b64(3, 48),
    });
    const text = JSON.stringify({
      format: "mivo-local-vault",
      v: 1,
      vault: { v: 1, password: door(salt), recovery: door(b64(1, 16)), nameSalt: b64(4, 16) },
      spaces: [
        {
          space: { id, name: "Home", added: "2026-01-01T00:00:00.000Z" },
          envelope: { v: 2, vault: { iv: b64(5, 12), wrapped: b64(6, 48) }, nameSalt: b64(7, 16) },
        },
      ],
    });
    await page.goto("/");
    await page.getByRole("button", { name: "Start on this device only" }).click();
    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Connect an existing vault" }).click();
    await (
      await chooser
    ).setFiles({
      name: "home.mivovault",
      mimeType: "application/json",
      buffer: Buffer.from(text),
    });
    await expect(page.getByRole("alert")).toHaveText(
      "This vault package is invalid or the device already has data.",
    );
    expect(await page.evaluate(() => Object.keys(localStorage))).toEqual([]);
    await page.reload();
    await expect(page.getByRole("button", { name: "Start on this device only" })).toBeVisible();
  });
}
