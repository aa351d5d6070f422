import {
  useLayoutEffect,
  useRef,
  type InputHTMLAttributes,
  type ReactElement,
  type Ref,
} from "react";

export type SteadyInputProps = InputHTMLAttributes<HTMLInputElement> & {
  ref?: Ref<HTMLInputElement>;
};

type Handler = (...args: unknown[]) => unknown;

/**
 * A field React writes to only when what it shows changes, whatever handlers it is given. At
 * every render of a field React sets its name and type afresh, and WebKit lays the field out
 * again for each such write: a field drawn again at every note switch (the tag bar, the tasks
 * field) is given the same element instead, its handlers calling the latest ones given.
 */
export function SteadyInput({ ref, ...props }: SteadyInputProps) {
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });
  const calls = useRef(new Map<string, Handler>());
  const last = useRef<{ shown: [string, unknown][]; element: ReactElement } | null>(null);
  const entries = Object.entries(props);
  const shown: [string, unknown][] = [["ref", ref]];
  const given: Record<string, unknown> = {};
  for (const [name, value] of entries) {
    if (typeof value === "function") {
      let call = calls.current.get(name);
      if (!call) {
        call = (...args) =>
          (latest.current[name as keyof typeof props] as Handler | undefined)?.(...args);
        calls.current.set(name, call);
      }
      given[name] = call;
      shown.push([name, call]);
    } else {
      given[name] = value;
      shown.push([name, value]);
    }
  }
  const before = last.current;
  if (
    before &&
    before.shown.length === shown.length &&
    before.shown.every(
      ([name, value], i) => shown[i]![0] === name && Object.is(shown[i]![1], value),
    )
  ) {
    return before.element;
  }
  const element = <input {...given} ref={ref} />;
  last.current = { shown, element };
  return element;
}
