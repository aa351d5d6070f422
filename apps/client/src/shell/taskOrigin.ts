let origin: string | null = null;

/** Records the task a page unfolds from; the tasks panel takes it when it shows that page. */
export function rememberTaskOrigin(taskId: string): void {
  origin = taskId;
}

/** The recorded task once, then null. */
export function takeTaskOrigin(): string | null {
  const taken = origin;
  origin = null;
  return taken;
}
