// The space loader belongs to the page's data lifecycle; the start-up gates reach it through this
// one link so that the gates can be walked (and tested) without it.

type Loader = () => Promise<void>;

let loader: Loader | null = null;
let running: Promise<void> | null = null;

/** Registers the space loader; the lifecycle calls it once when the page starts. */
export function setBootstrap(load: Loader): void {
  loader = load;
  running = null;
}

/** Loads the space once per page: every later call gets the first load's outcome. */
export function bootstrap(): Promise<void> {
  if (!running) {
    running = loader ? loader() : Promise.reject(new Error("no space loader is registered"));
  }
  return running;
}
