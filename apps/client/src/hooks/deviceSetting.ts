import { writeRecord } from "../storage/durableRecords";
import { readStored, writeStored } from "../storage/pageStorage";

/** A setting of this device: reads never throw, writes store then notify. */
export interface DeviceSetting<T> {
  /** The stored value; a missing or damaged one reads as the default. */
  read(): T;
  /** Stores the value (a refusing storage keeps it for this page only), then notifies. */
  write(value: T): void;
  /** Calls the listener with every written value; returns its removal. */
  subscribe(listener: (value: T) => void): () => void;
}

export interface DeviceSettingOptions<T> {
  key: string;
  /** The value of stored text, or undefined when the text is damaged. */
  parse(text: string): T | undefined;
  format(value: T): string;
  /** The default; returns the same object each time where hooks read it. */
  fallback(): T;
  /** The window event that announces a write (default: the key). */
  event?: string;
  /** A choice made by hand, kept through a crash that takes local storage's last writes. */
  durable?: boolean;
}

// Without a window (Node tests) listeners still hear writes made in this process.
const events: EventTarget = typeof window !== "undefined" ? window : new EventTarget();

/** One device setting over the page's key-value storage. */
export function deviceSetting<T>(options: DeviceSettingOptions<T>): DeviceSetting<T> {
  const { key, parse, format, fallback } = options;
  const event = options.event ?? key;
  // The parsed value is kept per stored text, so each read of an unchanged setting gives the
  // same object (hooks compare snapshots by identity).
  let cachedText: string | null = null;
  let cached: T | undefined;
  // A value that storage refused to keep still holds for this page.
  let unsaved: { value: T } | null = null;

  function read(): T {
    if (unsaved) return unsaved.value;
    const text = readStored(key);
    if (text === null) return fallback();
    if (text !== cachedText) {
      let value: T | undefined;
      try {
        value = parse(text);
      } catch {
        value = undefined;
      }
      cachedText = text;
      cached = value;
    }
    return cached === undefined ? fallback() : cached;
  }

  function write(value: T): void {
    try {
      if (options.durable) writeRecord(key, format(value));
      else writeStored(key, format(value));
      unsaved = null;
    } catch {
      unsaved = { value };
    }
    events.dispatchEvent(new CustomEvent<T>(event, { detail: value }));
  }

  function subscribe(listener: (value: T) => void): () => void {
    const handler = (e: Event) => listener((e as CustomEvent<T>).detail);
    events.addEventListener(event, handler);
    return () => events.removeEventListener(event, handler);
  }

  return { read, write, subscribe };
}
