// Timing a synchronous step in the Node benches.

/** How long each of `runs` calls of `fn` took, in milliseconds, shortest first. */
export function timedRuns(runs: number, fn: () => unknown): number[] {
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    fn();
    samples.push(performance.now() - start);
  }
  return samples.sort((a, b) => a - b);
}

/** The middle of samples sorted shortest first. */
export function middle(sorted: readonly number[]): number {
  return sorted[Math.floor(sorted.length / 2)]!;
}
