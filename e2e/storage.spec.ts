import { expect, test, type Page } from "@playwright/test";
import { KillableBrowser } from "./fixtures/killableBrowser";
import { HARNESS_PATH, routeHarness } from "./storageFixture";

const SPACE = "01HV0000000000000000000000";
const KEY = Array.from({ length: 32 }, (_, i) => (i * 37 + 11) % 256);

test.beforeEach(async ({ context }) => {
  await routeHarness(context);
});

async function openSpace(page: Page, encrypted: boolean): Promise<void> {
  await page.goto(HARNESS_PATH);
  await page.evaluate(([space, key]) => window.mivoStorage.open(space, key), [
    SPACE,
    encrypted ? KEY : null,
  ] as const);
}

for (const encrypted of [false, true]) {
  test(`${encrypted ? "encrypted" : "plain"}: edits survive a reload`, async ({ page }) => {
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    page.on("console", (msg) => {
      if (msg.type() === "error") errors.push(msg.text());
    });
    await openSpace(page, encrypted);
    const id = await page.evaluate(async () => {
      const h = window.mivoStorage;
      await h.initRoot();
      const note = await h.createNote("Shopping");
      await h.openBody(note);
      h.type(note, "milk, bread");
      await h.durable(note);
      await h.rootBarrier();
      return note;
    });
    await page.reload();
    await openSpace(page, encrypted);
    const after = await page.evaluate(async (note) => {
      const h = window.mivoStorage;
      await h.initRoot();
      await h.openBody(note);
      return { titles: h.noteTitles(), text: h.text(note) };
    }, id);
    expect(after).toEqual({ titles: ["Shopping"], text: "milk, bread" });
    expect(errors).toEqual([]);
  });
}

for (const encrypted of [false, true]) {
  test(`${encrypted ? "encrypted" : "plain"}: a body opened while a borrow runs stays written after the borrow ends`, async ({
    page,
  }) => {
    await openSpace(page, encrypted);
    const id = await page.evaluate(async () => {
      const h = window.mivoStorage;
      await h.initRoot();
      const note = await h.createNote("Race");
      await h.openDuringBorrow(note, "hello", " world");
      // Typed later still, after the body was opened again, as a person keeps typing.
      h.type(note, "!");
      await h.durable(note);
      await h.rootBarrier();
      return note;
    });
    await page.reload();
    await openSpace(page, encrypted);
    const text = await page.evaluate(async (note) => {
      const h = window.mivoStorage;
      await h.initRoot();
      await h.openBody(note);
      return h.text(note);
    }, id);
    expect(text).toBe("hello world!");
  });
}

test("two windows: a strict deletion is refused while a plain store is open elsewhere, which stops writing visibly", async ({
  context,
}) => {
  const writer = await context.newPage();
  await openSpace(writer, false);
  await writer.evaluate(async () => {
    const h = window.mivoStorage;
    await h.initRoot();
    await h.createNote("kept");
    await h.rootBarrier();
  });
  const deleter = await context.newPage();
  await deleter.goto(HARNESS_PATH);
  const answer = await deleter.evaluate((space) => window.mivoStorage.deleteSpace(space), SPACE);
  expect(answer).toBe(
    await deleter.evaluate(() =>
      window.mivoStorage.tr("close-other-mivo-tabs-and-press-try-again"),
    ),
  );
  // The deletion waits for the writing window and then takes everything: that window says so and
  // no later edit looks saved.
  const changed = await writer.evaluate(() =>
    window.mivoStorage.tr("local-storage-changed-in-another-mivo-window"),
  );
  await expect(writer.getByRole("alert")).toContainText(changed);
  expect(await writer.evaluate(() => window.mivoStorage.syncStopped())).toBe(true);
  const barrier = await writer.evaluate(async () => {
    await window.mivoStorage.createNote("after the refusal");
    return window.mivoStorage.rootBarrier().then(
      () => "resolved",
      (e: Error) => e.message,
    );
  });
  expect(barrier).toBe(changed);
});

test("two windows: an encrypted store closes and fails visibly when another window deletes", async ({
  context,
}) => {
  const writer = await context.newPage();
  await openSpace(writer, true);
  const id = await writer.evaluate(async () => {
    const h = window.mivoStorage;
    await h.initRoot();
    const note = await h.createNote("secret");
    await h.openBody(note);
    h.type(note, "text");
    await h.durable(note);
    return note;
  });
  const deleter = await context.newPage();
  await deleter.goto(HARNESS_PATH);
  expect(await deleter.evaluate((space) => window.mivoStorage.deleteSpace(space), SPACE)).toBe(
    "deleted",
  );
  const changed = await writer.evaluate(() =>
    window.mivoStorage.tr("local-storage-changed-in-another-mivo-window"),
  );
  await expect(writer.getByRole("alert")).toContainText(changed);
  expect(await writer.evaluate(() => window.mivoStorage.syncStopped())).toBe(true);
  // Writing is closed: the barrier refuses instead of pretending.
  const barrier = await writer.evaluate(async (note) => {
    window.mivoStorage.type(note, " more");
    return window.mivoStorage.durable(note).then(
      () => "resolved",
      (e: Error) => e.message,
    );
  }, id);
  expect(barrier).toBe(changed);
});

test("pages of one space: the first holds it alone until it shares, the others wait and share", async ({
  context,
}) => {
  const page = async () => {
    const opened = await context.newPage();
    await opened.goto(HARNESS_PATH);
    await opened.evaluate((space) => window.mivoStorage.claim(space), SPACE);
    return opened;
  };
  const claimed = (p: Page) => p.evaluate(() => window.mivoStorage.claimed());
  const first = await page();
  await expect.poll(() => claimed(first)).toBe("alone");
  // While the first holds the space alone (its root loading, its orphans cleared), no other
  // page of the space gets to start.
  const second = await page();
  expect(await claimed(second)).toBeNull();
  await first.evaluate(() => window.mivoStorage.share());
  await expect.poll(() => claimed(second)).toBe("shared");
  const third = await page();
  await expect.poll(() => claimed(third)).toBe("shared");
  // Every page gone (its hold let go with it), the next one holds it alone again.
  for (const p of [first, second, third]) await p.close();
  const fourth = await context.newPage();
  await fourth.goto(HARNESS_PATH);
  const holders = () =>
    fourth.evaluate(
      async (name) => (await navigator.locks.query()).held?.filter((l) => l.name === name).length,
      `mivo:space:${SPACE}`,
    );
  await expect.poll(holders).toBe(0);
  await fourth.evaluate((space) => window.mivoStorage.claim(space), SPACE);
  await expect.poll(() => claimed(fourth)).toBe("alone");
});

test("a quota refused at commit closes writing and shows the failure", async ({
  page,
  context,
}) => {
  // Chromium reads an origin's quota when its storage is first used, so the limit comes first:
  // room for the space and a little text, not for a large paste.
  const cdp = await context.newCDPSession(page);
  const origin = new URL(HARNESS_PATH, test.info().project.use.baseURL).origin;
  await cdp.send("Storage.overrideQuotaForOrigin", { origin, quotaSize: 400_000 });
  try {
    await openSpace(page, true);
    const id = await page.evaluate(async () => {
      const h = window.mivoStorage;
      await h.initRoot();
      const note = await h.createNote("big");
      await h.openBody(note);
      h.type(note, "saved");
      await h.durable(note);
      return note;
    });
    const [outcome, pasted] = await page.evaluate(async (note) => {
      const h = window.mivoStorage;
      // Random text, so that the engine cannot compress it below the quota.
      const bytes = new Uint8Array(1 << 20);
      for (let i = 0; i < bytes.length; i += 65536)
        crypto.getRandomValues(bytes.subarray(i, i + 65536));
      const text = Array.from(bytes, (b) => String.fromCharCode(33 + (b % 90))).join("");
      h.paste(note, text);
      const failed = await h.durable(note).then(
        () => "resolved",
        (e: Error) => e.name,
      );
      return [failed, text];
    }, id);
    expect(outcome).toBe("QuotaExceededError");
    await expect(page.getByRole("alert")).toBeVisible();
    expect(await page.evaluate(() => window.mivoStorage.syncStopped())).toBe(true);
    // Nothing more is written after the failure; what was committed before it stays.
    await page.evaluate((note) => window.mivoStorage.type(note, "late"), id);
    await page.reload();
    await openSpace(page, true);
    const text = await page.evaluate(async (note) => {
      await window.mivoStorage.initRoot();
      await window.mivoStorage.openBody(note);
      return window.mivoStorage.text(note);
    }, id);
    expect(text).toBe("saved");
    // With room again, the next start writes back what the failure kept: the paste, not what was
    // typed once writing had stopped.
    await cdp.send("Storage.overrideQuotaForOrigin", { origin });
    await page.reload();
    await openSpace(page, true);
    const restored = await page.evaluate(async (note) => {
      await window.mivoStorage.initRoot();
      await window.mivoStorage.restoreUnsaved();
      await window.mivoStorage.openBody(note);
      return window.mivoStorage.text(note);
    }, id);
    expect(restored).toBe(`saved${pasted}`);
  } finally {
    await cdp.send("Storage.overrideQuotaForOrigin", { origin });
  }
});

for (const encrypted of [false, true]) {
  test(`${encrypted ? "encrypted" : "plain"}: a browser killed mid-typing keeps every edit whose barrier resolved`, async ({
    baseURL,
  }) => {
    test.setTimeout(60_000);
    const browser = new KillableBrowser(
      { ...test.info().project.use.launchOptions, baseURL },
      routeHarness,
    );
    const launch = async () => {
      const page = await browser.launch();
      await openSpace(page, encrypted);
      return page;
    };
    try {
      const first = await launch();
      let durable = "";
      await first.exposeFunction("reportDurable", (text: string) => {
        durable = text;
      });
      const id = await first.evaluate(async () => {
        const h = window.mivoStorage;
        await h.initRoot();
        const note = await h.createNote("typing");
        await h.openBody(note);
        await h.rootBarrier();
        return note;
      });
      // Type without end; after each barrier tell the test what is now known to be on disk.
      void first
        .evaluate(async (note) => {
          const h = window.mivoStorage;
          const report = (window as unknown as { reportDurable(t: string): Promise<void> })
            .reportDurable;
          for (let i = 0; ; i++) {
            h.type(note, String.fromCharCode(97 + (i % 26)));
            if (i % 7 === 0) {
              const snapshot = h.text(note);
              await h.durable(note);
              await report(snapshot);
            }
          }
        }, id)
        .catch(() => {});
      await expect.poll(() => durable.length, { timeout: 10_000 }).toBeGreaterThan(300);
      browser.kill();
      const seen = durable;
      await browser.closed();

      const second = await launch();
      const text = await second.evaluate(async (note) => {
        const h = window.mivoStorage;
        await h.initRoot();
        await h.openBody(note);
        return h.text(note);
      }, id);
      expect(text.startsWith(seen)).toBe(true);
    } finally {
      await browser.dispose();
    }
  });
}
