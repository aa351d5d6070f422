/** Waits (in real time) until code under test has set a timer of `ms`: the clock moves only then. */
export async function timerSet(
  timers: { mock: { calls: unknown[][] } },
  ms: number,
): Promise<void> {
  for (let i = 0; i < 20_000 && !timers.mock.calls.some((c) => c[1] === ms); i++) {
    await new Promise((resolve) => setImmediate(resolve));
  }
}
