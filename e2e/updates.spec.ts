import { expect, test } from "@playwright/test";
import { startUpdateSite, type UpdateSite } from "../tools/fake-services/src/updateSite";
import { buildPageScript } from "./buildPageScript";
import type { UpdatesHarness } from "./fixtures/updatesHarness";

declare global {
  interface Window {
    mivoUpdates: UpdatesHarness;
  }
}

const PATH = "/__updates-harness";
let bundle: Promise<string> | null = null;
let site: UpdateSite;

// The fake site's certificate comes from a CA made at its start, which the browser cannot know.
test.use({ ignoreHTTPSErrors: true });

test.beforeAll(async () => {
  site = await startUpdateSite();
  const signature = site.publish("mivo", new TextEncoder().encode("build"));
  const entry = { url: `${site.origin}/files/mivo`, signature };
  site.setManifest("linux", {
    version: "0.9.11",
    notes: "Faster start",
    platforms: {
      "linux-x86_64-portable": entry,
      "windows-x86_64-portable": { url: "/w", signature },
    },
  });
  site.setManifest("equal", { version: "0.9.10", platforms: { "linux-x86_64-portable": entry } });
  site.holdManifest("hung");
  site.setManifest("unsigned", {
    version: "1.0.0",
    platforms: { "linux-x86_64-portable": { url: entry.url } },
  });
});
test.afterAll(async () => site.close());

// Served without route interception: with it, Chromium no longer lets the fake's certificate pass.
test.beforeEach(async ({ page }) => {
  bundle ??= buildPageScript(
    new URL("./fixtures/updatesHarness.ts", import.meta.url),
    "MivoUpdatesHarness",
  );
  await page.goto(PATH);
  await page.addScriptTag({ content: await bundle });
});

test("a portable check reads its own platform's signed build from the site", async ({ page }) => {
  const endpoint = `${site.origin}/downloads/latest-{{target}}.json`;
  const result = await page.evaluate((e) => window.mivoUpdates.check(e), endpoint);
  expect(result).toEqual({
    ok: true,
    found: {
      channel: "portable",
      current: "0.9.10",
      latest: "0.9.11",
      available: true,
      notes: "Faster start",
      portable: { url: `${site.origin}/files/mivo`, signature: expect.any(String) },
    },
  });
  expect(site.requests).toContain("/downloads/latest-linux.json");
});

test("equal versions, unsigned builds and missing manifests", async ({ page }) => {
  const check = (name: string) =>
    page.evaluate(
      (e) => window.mivoUpdates.check(e),
      `${site.origin}/downloads/latest-${name}.json`,
    );
  expect(await check("equal")).toMatchObject({
    ok: true,
    found: { available: false, latest: "0.9.10" },
  });
  const unsigned = await check("unsigned");
  expect(unsigned).toMatchObject({ ok: true, found: { available: true } });
  expect(unsigned.ok && unsigned.found.portable).toBeUndefined();
  expect(await check("android-x")).toEqual({ ok: false, error: "latest.json: 404" });
});

// The bound is shortened for the test: what is checked is that the check ends, not when.
test("a site that never answers, or stalls mid-answer, fails the check instead of hanging it", async ({
  page,
}) => {
  for (const endpoint of [
    `${site.origin}/downloads/latest-hung.json`,
    `${site.origin}/stall?target={{target}}`,
  ])
    expect(await page.evaluate(([e]) => window.mivoUpdates.check(e!, 300), [endpoint])).toEqual({
      ok: false,
      error: "latest.json: no answer within 0.3 s",
    });
});
