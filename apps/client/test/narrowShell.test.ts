import { describe, expect, it } from "vitest";
import { coveredByKeyboard } from "../src/host/nativeInsets";
import { sampledSwipeSpeed, swipeCommitted } from "../src/shell/swipe";
import { readKeyboard } from "../src/shell/useMobileKeyboard";

describe("swipeCommitted", () => {
  it.each([
    ["70 px on a 390 px phone", 70, 390, 0, true],
    ["−70 px leftward", -70, 390, 0, true],
    ["60 px at rest springs back", 60, 390, 0, false],
    ["60 px flicked on", 60, 390, 0.5, true],
    ["64 px exactly", 64, 390, 0, true],
    ["18 % of a narrow surface", 37, 200, 0, true],
    ["just under 18 %", 35, 200, 0, false],
    ["a 13 px flick at 0.6 px/ms", 13, 390, 0.6, true],
    ["a 12 px flick, whatever its speed", 12, 390, 5, false],
    ["a flick against its travel", 40, 390, -0.8, false],
    ["a speed of exactly 0.4 is no flick", 40, 390, 0.4, false],
    ["a width of 0 counts as 1", 1, 0, 0, true],
    ["nothing moved on a width of 0", 0.1, 0, 0, false],
  ])("%s", (_name, dx, width, speed, counts) => {
    expect(swipeCommitted(dx, width, speed)).toBe(counts);
  });
});

describe("sampledSwipeSpeed", () => {
  it.each([
    ["px per ms between samples", { offset: 0, time: 100 }, 30, 150, 0.6],
    ["leftward is negative", { offset: 10, time: 0 }, -10, 40, -0.5],
    ["120 ms apart still counts", { offset: 0, time: 0 }, 60, 120, 0.5],
    ["over 120 ms apart gives 0", { offset: 0, time: 0 }, 60, 121, 0],
    ["the same instant gives 0", { offset: 0, time: 5 }, 60, 5, 0],
    ["time running back gives 0", { offset: 0, time: 5 }, 60, 1, 0],
  ])("%s", (_name, previous, offset, time, speed) => {
    expect(sampledSwipeSpeed(previous, offset, time)).toBeCloseTo(speed);
  });
});

describe("coveredByKeyboard", () => {
  it.each([
    [300, 800, 800, 300],
    [300, 800, 650, 150],
    [300, 800, 500, 0],
    [300, 800, 400, 0],
    [0, 800, 800, 0],
    [-20, 800, 800, 0],
  ])("cover %i, height %i, visible bottom %i → %i", (cover, height, bottom, hidden) => {
    expect(coveredByKeyboard(cover, height, bottom)).toBe(hidden);
  });
});

describe("keyboard open", () => {
  const baselines = { height: 844, width: 390 };
  it.each([
    ["typing with the view shrunk over 110 px", true, 600, null, true],
    ["typing with the view shrunk 100 px", true, 744, null, false],
    ["the view shrunk without typing", false, 600, null, false],
    ["the host reports it while typing", true, 844, true, true],
    ["the host says it is away although the view shrank", true, 600, false, false],
    ["the host reports it without typing", false, 600, true, false],
  ])("%s", (_name, typing, visibleHeight, imeVisible, open) => {
    const reading = { typing, visibleHeight, innerWidth: 390, imeVisible };
    expect(readKeyboard(reading, baselines).open).toBe(open);
  });

  it("takes a rotation's height as the new baseline, not as an open keyboard", () => {
    const turned = readKeyboard(
      { typing: true, visibleHeight: 390, innerWidth: 844, imeVisible: null },
      baselines,
    );
    expect(turned.baselines).toEqual({ height: 390, width: 844 });
    const next = readKeyboard(
      { typing: true, visibleHeight: 390, innerWidth: 844, imeVisible: null },
      turned.baselines,
    );
    expect(next.open).toBe(false);
  });

  it("raises the baseline height when the view grows back without typing", () => {
    const grown = readKeyboard(
      { typing: false, visibleHeight: 860, innerWidth: 390, imeVisible: null },
      baselines,
    );
    expect(grown.baselines.height).toBe(860);
    const whileTyping = readKeyboard(
      { typing: true, visibleHeight: 860, innerWidth: 390, imeVisible: null },
      baselines,
    );
    expect(whileTyping.baselines.height).toBe(844);
  });
});
