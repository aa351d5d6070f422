#!/usr/bin/env node
// Adds up the results every layer left in the results folder and prints the closing line. The names
// of failed tests come just before it, so the tail of a CI log says what to look at.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";

const dir = process.argv[2] ?? ".test-results";
let passed = 0;
let failed = 0;
let skipped = 0;
const failures = [];

function playwrightFailures(suite, trail) {
  const here = suite.title ? [...trail, suite.title] : trail;
  for (const spec of suite.specs ?? []) {
    for (const test of spec.tests ?? []) {
      if (test.status === "unexpected")
        failures.push(`playwright: ${[...here, spec.title].join(" › ")}`);
    }
  }
  for (const child of suite.suites ?? []) playwrightFailures(child, here);
}

for (const name of readdirSync(dir)) {
  const text = readFileSync(join(dir, name), "utf8");
  if (name === "vitest.json") {
    const r = JSON.parse(text);
    passed += r.numPassedTests ?? 0;
    failed += (r.numFailedTests ?? 0) + (r.success === false && !r.numFailedTests ? 1 : 0);
    skipped += (r.numPendingTests ?? 0) + (r.numTodoTests ?? 0);
    for (const file of r.testResults ?? []) {
      const where = relative(process.cwd(), file.name ?? "");
      const bad = (file.assertionResults ?? []).filter((a) => a.status === "failed");
      for (const a of bad) failures.push(`vitest: ${where} › ${a.fullName ?? a.title}`);
      if (!bad.length && file.status === "failed")
        failures.push(`vitest: ${where} (${file.message ?? "failed"})`);
    }
  } else if (name === "playwright.json") {
    const r = JSON.parse(text);
    const s = r.stats ?? {};
    passed += (s.expected ?? 0) + (s.flaky ?? 0);
    failed += s.unexpected ?? 0;
    skipped += s.skipped ?? 0;
    for (const suite of r.suites ?? []) playwrightFailures(suite, []);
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
    for (const c of text.matchAll(/<testcase\b[^>]*\bname="([^"]*)"[^>]*\bstatus="fail/g)) {
      failures.push(`ctest: ${c[1]}`);
    }
  } else if (name.endsWith(".count")) {
    const r = JSON.parse(text);
    passed += r.passed ?? 0;
    failed += r.failed ?? 0;
    skipped += r.skipped ?? 0;
    if (r.failed) failures.push(`${name.replace(/\.count$/, "")}: failed`);
  }
}

if (failures.length) console.log(["", "Failed:", ...failures.map((f) => `  ${f}`)].join("\n"));
console.log(`${passed} passed, ${failed} failed` + (skipped ? `, ${skipped} skipped` : ""));
process.exit(failed ? 1 : 0);
