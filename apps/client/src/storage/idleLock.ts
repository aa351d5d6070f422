/** What the idle rule knows: the last action inside the application and whether it is off screen. */
export interface IdleLockState {
  lastActive: number;
  background: boolean;
}

/** Lock now, wait `ms` before deciding again, or sleep (no timer: nothing is on screen). */
export type IdleLockDecision = { kind: "lock" } | { kind: "wait"; ms: number } | { kind: "sleep" };

/** The state at the start of watching. */
export function startIdleLock(now: number, hidden: boolean): IdleLockState {
  return { lastActive: now, background: hidden };
}

/** The state after an action inside the application. */
export function noteActivity(state: IdleLockState, now: number): IdleLockState {
  return { ...state, lastActive: now };
}

/** The state after the page was hidden or shown; coming back is not an action. */
export function noteVisibility(state: IdleLockState, hidden: boolean): IdleLockState {
  return { ...state, background: hidden };
}

/** Whether to lock now, and if not, how long until the lock is due. */
export function idleLockDecision(
  state: IdleLockState,
  now: number,
  timeoutMs: number,
): IdleLockDecision {
  // In the background there is nobody to hide the screen from, but the time keeps counting.
  if (state.background) return { kind: "sleep" };
  const remaining = timeoutMs - (now - state.lastActive);
  return remaining <= 0 ? { kind: "lock" } : { kind: "wait", ms: remaining };
}
