import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeServices, type FakeServices } from "@mivo/fake-services";
import { freshIndexedDB } from "./idbKit";

// The page's account record under a crash: local storage reaches the disk seconds after the page
// writes it, and a crash in between keeps only what was there before.

const PASSWORD = "correct horse battery";
const NEW_PASSWORD = "battery staple horse";

let fake: FakeServices;
let session: typeof import("../src/cloud/pageCloud");
let records: typeof import("../src/storage/durableRecords");

beforeAll(async () => {
  fake = await startFakeServices();
  (globalThis as Record<string, unknown>).__CLOUD_SERVER_URL__ = fake.origin;
  freshIndexedDB();
  localStorage.clear();
  session = await import("../src/cloud/pageCloud");
  records = await import("../src/storage/durableRecords");
});
afterAll(() => fake.close());

function snapshot(): Record<string, string> {
  return Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)!]));
}

async function crashTo(disk: Record<string, string>): Promise<void> {
  localStorage.clear();
  for (const [key, value] of Object.entries(disk)) localStorage.setItem(key, value);
  await records.restoreLostRecords();
}

describe("the account record", () => {
  it("made, then its password changed, is so after a crash that local storage lost", async () => {
    let disk = snapshot();
    const created = await session.createCloudAccount(fake.origin, "Ann", PASSWORD);
    await crashTo(disk);
    expect(session.readCloudAccount()?.account.id).toBe(created.account.id);

    const before = session.readCloudAccount()!.passwordEnvelope;
    disk = snapshot();
    expect(await session.changeCloudPassword(PASSWORD, NEW_PASSWORD)).toBe(true);
    const changed = session.readCloudAccount()!.passwordEnvelope;
    expect(changed).not.toEqual(before);
    await crashTo(disk);
    expect(session.readCloudAccount()!.passwordEnvelope).toEqual(changed);
  });
});
