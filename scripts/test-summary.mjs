#!/usr/bin/env node
// Adds up the results every layer left in the results folder and prints the closing line.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const dir = process.argv[2] ?? ".test-results";
let passed = 0;
let failed = 0;
let skipped = 0;

for (const name of readdirSync(dir)) {
  const text = readFileSync(join(dir, name), "utf8");
  if (name === "vitest.json") {
    const r = JSON.parse(text);
    passed += r.numPassedTests ?? 0;
    failed += (r.numFailedTests ?? 0) + (r.success === false && !r.numFailedTests ? 1 : 0);
    skipped += (r.numPendingTests ?? 0) + (r.numTodoTests ?? 0);
  } else if (name === "playwright.json") {
    const s = JSON.parse(text).stats ?? {};
    passed += (s.expected ?? 0) + (s.flaky ?? 0);
    failed += s.unexpected ?? 0;
    skipped += s.skipped ?? 0;
  } else if (name.endsWith(".xml")) {
    // JUnit, as CTest writes it
    const m = /<testsuite\b[^>]*>/.exec(text);
    const attr = (k) => Number(new RegExp(`\\b${k}="(\\d+)"`).exec(m?.[0] ?? "")?.[1] ?? 0);
    const total = attr("tests");
    const f = attr("failures") + attr("errors");
    const s = attr("skipped") + attr("disabled");
    passed += total - f - s;
    failed += f;
    skipped += s;
  } else if (name.endsWith(".count")) {
    const r = JSON.parse(text);
    passed += r.passed ?? 0;
    failed += r.failed ?? 0;
    skipped += r.skipped ?? 0;
  }
}

console.log(`${passed} passed, ${failed} failed` + (skipped ? `, ${skipped} skipped` : ""));
process.exit(failed ? 1 : 0);
