import { subscribeNativeInsets } from "../host/nativeInsets";

/** Keeps `--vvh` equal to the visible height, where the engine has a visual viewport. */
export function installKeyboardViewport(): () => void {
  const viewport = typeof window === "undefined" ? undefined : window.visualViewport;
  if (!viewport) return () => {};
  const update = () => {
    document.documentElement.style.setProperty("--vvh", `${Math.round(viewport.height)}px`);
  };
  viewport.addEventListener("resize", update);
  const unsubscribe = subscribeNativeInsets(update);
  update();
  return () => {
    viewport.removeEventListener("resize", update);
    unsubscribe();
  };
}
