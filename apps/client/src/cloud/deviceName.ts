// The name a device gets in its owner's device list: a hint for the owner, naming no person.

const PLATFORMS: [RegExp, string][] = [
  [/android/i, "Android"],
  [/iphone|ipad/i, "iPhone"],
  [/mac os x|macintosh/i, "Mac"],
  [/windows/i, "Windows"],
  [/linux/i, "Linux"],
];

const BROWSERS: [string, string][] = [
  ["firefox/", "Firefox"],
  ["edg/", "Edge"],
  ["opr/", "Opera"],
  ["chrome/", "Chrome"],
  ["safari/", "Safari"],
];

/** The device's name from its user agent; inside our own host the platform alone. */
export function deviceNameOf(userAgent: string, inHost: boolean): string {
  const platform = PLATFORMS.find(([test]) => test.test(userAgent))?.[1] ?? "Device";
  if (inHost) return platform;
  const lower = userAgent.toLowerCase();
  const browser = BROWSERS.find(([mark]) => lower.includes(mark))?.[1];
  return browser ? `${platform} browser (${browser})` : `${platform} browser`;
}
