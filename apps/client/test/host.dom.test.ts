import { afterEach, describe, expect, it } from "vitest";
import {
  detectDesktopShell,
  installDesktopWindowDragging,
  nativePaste,
  readClipboardText,
  runsInBrowser,
  suppressInterfaceContextMenu,
} from "../src/host";
import { installFakeHost } from "./fakeHost";

function setUserAgent(ua: string) {
  Object.defineProperty(navigator, "userAgent", { value: ua, configurable: true });
}
const settle = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => {
  delete (navigator as unknown as Record<string, unknown>).userAgent;
  document.body.innerHTML = "";
});

describe("environment", () => {
  it("is a browser tab without the shell's globals", () => {
    expect(runsInBrowser()).toBe(true);
    expect(detectDesktopShell()).toBe("none");
  });

  it.each([
    ["Mozilla/5.0 (Linux; Android 14) AppleWebKit", "none"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "macos"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "linux"],
  ])("in the shell, %s is %s", (ua, shell) => {
    const host = installFakeHost();
    setUserAgent(ua);
    expect(runsInBrowser()).toBe(false);
    expect(detectDesktopShell()).toBe(shell);
    host.remove();
  });
});

describe("window dragging", () => {
  it("starts only from free areas of a panel head", async () => {
    const host = installFakeHost();
    host.answers.set("plugin:window|start_dragging", () => null);
    setUserAgent("Mozilla/5.0 (X11; Linux x86_64)");
    document.body.innerHTML =
      '<div class="panel-head"><span id="title">T</span><button id="b"><i id="inner"></i></button></div><div id="out"></div>';
    const remove = installDesktopWindowDragging();
    const press = (id: string, button = 0) =>
      document
        .getElementById(id)!
        .dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button }));
    press("title");
    press("inner");
    press("out");
    press("title", 2);
    await settle();
    expect(host.calls.map((c) => c.command)).toEqual(["plugin:window|start_dragging"]);
    remove();
    host.remove();
  });
});

describe("context menu", () => {
  it.each([
    ["<button id=t>x</button>", true],
    ['<div class="cm-editor"><span id=t>x</span></div>', false],
    ["<pre><code id=t>x</code></pre>", false],
    ["<input id=t>", false],
    ['<div contenteditable="false" id=t>x</div>', true],
  ])("%s cancelled: %s", (html, cancelled) => {
    document.body.innerHTML = html;
    const target = document.getElementById("t");
    let prevented = false;
    suppressInterfaceContextMenu({ target, preventDefault: () => (prevented = true) });
    expect(prevented).toBe(cancelled);
  });
});

describe("clipboard", () => {
  it("pastes natively only in the shell", async () => {
    expect(await nativePaste()).toBe(false);
    const host = installFakeHost();
    host.answers.set("native_paste", () => false);
    expect(await nativePaste()).toBe(false);
    host.answers.delete("native_paste");
    expect(await nativePaste()).toBe(false);
    expect(host.calls.map((c) => c.command)).toEqual(["native_paste", "native_paste"]);
    host.remove();
  });

  it("reads an empty shell clipboard as the empty text", async () => {
    const host = installFakeHost();
    host.answers.set("plugin:clipboard-manager|read_text", () => null);
    expect(await readClipboardText()).toBe("");
    host.remove();
  });
});

describe("clipboard reads in a shell", () => {
  it("reads only while the person has just acted", async () => {
    const host = installFakeHost();
    host.answers.set("plugin:clipboard-manager|read_text", () => "secret");
    const activation = { isActive: false };
    Object.defineProperty(navigator, "userActivation", { value: activation, configurable: true });
    await expect(readClipboardText()).rejects.toThrow();
    expect(host.calls).toEqual([]);
    activation.isActive = true;
    expect(await readClipboardText()).toBe("secret");
    delete (navigator as unknown as Record<string, unknown>).userActivation;
    host.remove();
  });
});
