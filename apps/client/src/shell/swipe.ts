// One commit rule for every horizontal gesture of the narrow shell.

/** Travel along the dominant axis that decides a gesture's axis. */
export const AXIS_PX = 10;
/** Samples further apart than this give no speed. */
export const SAMPLE_WINDOW_MS = 120;
const FLICK_SPEED = 0.4;
const FLICK_MIN_PX = 12;
const DISTANCE_PX = 64;
const DISTANCE_SHARE = 0.18;

/** One sample of a gesture: its offset and when it was taken. */
export interface SwipeSample {
  offset: number;
  time: number;
}

/** The speed in px/ms between a previous sample and a new one; 0 when too far apart. */
export function sampledSwipeSpeed(previous: SwipeSample, offset: number, time: number): number {
  const interval = time - previous.time;
  if (!(interval > 0) || interval > SAMPLE_WINDOW_MS) return 0;
  return (offset - previous.offset) / interval;
}

/**
 * Whether a horizontal gesture counts: a flick in its direction of travel, or a travel of at least
 * the smaller of 64 px and 18 % of the surface. Always the finger's real travel, never a damped one.
 */
export function swipeCommitted(dx: number, width: number, speed = 0): boolean {
  if (
    Math.abs(speed) > FLICK_SPEED &&
    Math.sign(speed) === Math.sign(dx) &&
    Math.abs(dx) > FLICK_MIN_PX
  ) {
    return true;
  }
  const surface = width === 0 ? 1 : width;
  return Math.abs(dx) >= Math.min(DISTANCE_PX, DISTANCE_SHARE * surface);
}
