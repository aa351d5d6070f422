import { createContext, useContext, type ReactNode } from "react";

// The views' outside operations are handed down by the page's wiring as typed services. A view that
// reads a service nobody handed in throws with its name: a missing piece of wiring never quietly
// turns a feature into one that does nothing.

/** One typed service: its provider, and the hook the views read it with. */
export interface Service<T extends object> {
  readonly name: string;
  /** Hands `value` down to every view inside. */
  Provider(props: { value: T; children?: ReactNode }): ReactNode;
  /** The service handed down; throws with its name when none was. */
  use(): T;
}

/** Declares a service the views read and the page's wiring hands in. */
export function defineService<T extends object>(name: string): Service<T> {
  const Context = createContext<T | null>(null);
  Context.displayName = name;
  return {
    name,
    Provider: ({ value, children }) => (
      <Context.Provider value={value}>{children}</Context.Provider>
    ),
    use() {
      const value = useContext(Context);
      if (value === null) throw new Error(`${name} are not handed down to this view`);
      return value;
    },
  };
}

/** A member nobody handed in: calling it, or anything read from it, throws with its name. */
function unbound(name: string): unknown {
  const fail = () => {
    throw new Error(`${name} is not handed in`);
  };
  return new Proxy(fail, {
    get: (_target, member) =>
      typeof member === "symbol" || member === "then" ? undefined : unbound(`${name}.${member}`),
    apply: fail,
  });
}

/**
 * Part of a service, for harnesses that use only some of it: every member left out throws with the
 * service's and the member's name when it is called.
 */
export function partialService<T extends object>(service: Service<T>, given: Partial<T>): T {
  return new Proxy(given as T, {
    get(target, member, receiver) {
      if (typeof member === "symbol" || member === "then" || member in target) {
        return Reflect.get(target, member, receiver) as unknown;
      }
      return unbound(`${service.name}: ${member}`);
    },
  });
}
