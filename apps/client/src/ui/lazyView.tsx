import { Component, lazy, Suspense, type ComponentType, type ReactNode } from "react";
import { tr } from "../i18n";

// Views off the first screen, and the editor with its grammars, cost the start their loading and
// running: each loads when first shown, and all of them in idle time after the first list draw, so
// that a later first opening does not wait for them.

type ModuleOf<P> = { default: ComponentType<P> };
const preloads: (() => Promise<unknown>)[] = [];

/** A view whose module loads when it is first drawn, with a loading line meanwhile. */
export function lazyView<P extends object>(
  name: string,
  load: () => Promise<ComponentType<P>>,
  look: "pane" | "dialog" = "pane",
): ComponentType<P> {
  let pending: Promise<ModuleOf<P>> | null = null;
  const fetchModule = (): Promise<ModuleOf<P>> =>
    (pending ??= load().then(
      (view) => ({ default: view }),
      (error: unknown) => {
        // A failed preload leaves the first opening to try again (and to say it failed).
        pending = null;
        throw new ViewLoadError(name, error);
      },
    ));
  preloads.push(fetchModule);
  const Loaded = lazy(fetchModule);
  function LazyView(props: P) {
    return (
      <ViewLoadBoundary look={look}>
        <Suspense fallback={<ViewLoading look={look} />}>
          <Loaded {...props} />
        </Suspense>
      </ViewLoadBoundary>
    );
  }
  LazyView.displayName = `Lazy(${name})`;
  return LazyView;
}

let preloadStarted = false;

/** Loads every lazy view in idle time, one after another; once per page. */
export function preloadLazyViews(): void {
  if (preloadStarted) return;
  preloadStarted = true;
  const queue = [...preloads];
  const next = () => {
    const load = queue.shift();
    if (!load) return;
    // A failure here is said when the view is opened.
    void load()
      .catch(() => {})
      .then(() => whenIdle(next));
  };
  whenIdle(next);
}

function whenIdle(run: () => void): void {
  if (typeof requestIdleCallback === "function") requestIdleCallback(run, { timeout: 2000 });
  else setTimeout(run, 50);
}

export class ViewLoadError extends Error {
  constructor(
    readonly view: string,
    cause: unknown,
  ) {
    super(`${view}: ${cause instanceof Error ? cause.message : String(cause)}`, { cause });
    this.name = "ViewLoadError";
  }
}

function ViewLoading({ look }: { look: "pane" | "dialog" }) {
  const line = (
    <div className="lazy-view-state" role="status">
      {tr("loading")}
    </div>
  );
  return look === "dialog" ? (
    <div className="modal-backdrop">
      <div className="modal">{line}</div>
    </div>
  ) : (
    line
  );
}

/** Says that a view's code failed to load; any other failure goes on to the crash boundary. */
class ViewLoadBoundary extends Component<
  { look: "pane" | "dialog"; children: ReactNode },
  { failed: { error: unknown } | null }
> {
  override state: { failed: { error: unknown } | null } = { failed: null };

  static getDerivedStateFromError(error: unknown): { failed: { error: unknown } } {
    return { failed: { error } };
  }

  override render() {
    if (!this.state.failed) return this.props.children;
    const failed = this.state.failed.error;
    if (!(failed instanceof ViewLoadError)) throw failed;
    const line = (
      <div className="lazy-view-state lazy-view-failed" role="alert">
        {tr("this-view-could-not-be-loaded-value", { error: failed.message })}
      </div>
    );
    return this.props.look === "dialog" ? (
      <div className="modal-backdrop">
        <div className="modal">{line}</div>
      </div>
    ) : (
      line
    );
  }
}
