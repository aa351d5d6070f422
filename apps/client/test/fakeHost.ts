// A stand-in for the shell's injected globals: records every call and answers from a table.
export interface FakeHost {
  calls: { command: string; args: Record<string, unknown> }[];
  answers: Map<string, (args: Record<string, unknown>) => unknown>;
  /** Sends a host event to the page's listeners. */
  emit(event: string, payload?: unknown): void;
  remove(): void;
}

export function installFakeHost(label = "main"): FakeHost {
  const w = window as unknown as Record<string, unknown>;
  const listeners = new Map<string, Set<(event: unknown) => void>>();
  let nextId = 1;
  const host: FakeHost = {
    calls: [],
    answers: new Map(),
    emit(event, payload = null) {
      for (const handler of [...(listeners.get(event) ?? [])]) {
        handler({ event, id: nextId++, payload });
      }
    },
    remove() {
      delete w.__MIVO_INTERNALS__;
      delete w.__MIVO__;
    },
  };
  w.__MIVO_INTERNALS__ = {
    metadata: { currentWindow: { label } },
    listen: async (event: string, handler: (event: unknown) => void) => {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
    invoke: async (command: string, args: Record<string, unknown> = {}) => {
      host.calls.push({ command, args });
      const answer = host.answers.get(command);
      if (!answer) throw `command ${command} not found`;
      return answer(args);
    },
  };
  w.__MIVO__ = { shell: "linux" };
  return host;
}

/** Answers the window's title and keep-on-top as the host does, keeping what was set. */
export function fakeWindowCommands(host: FakeHost): { title: string; onTop: boolean } {
  const window = { title: "", onTop: false };
  host.answers.set("plugin:window|set_title", ({ value }) => {
    if (typeof value !== "string") throw "invalid args `value`: expected a text";
    window.title = value;
    return null;
  });
  host.answers.set("plugin:window|set_always_on_top", ({ value }) => {
    if (typeof value !== "boolean") throw "invalid args `value`: expected a boolean";
    window.onTop = value;
    return null;
  });
  return window;
}
