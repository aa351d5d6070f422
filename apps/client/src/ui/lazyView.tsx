import { Component, lazy, Suspense, type ComponentType, type ReactNode } from "react";
import { tr } from "../i18n";

// Views off the first screen, and the editor with its grammars, cost the start their loading and
// running: each loads when first shown, and all of them in idle time after the first list draw, so
// that a later first opening does not wait for them.

type ModuleOf<P> = { default: ComponentType<P> };
type Props = Record<string, unknown>;
const preloads: (() => Promise<unknown>)[] = [];

/** A view whose module loads when it is first drawn, with a loading line meanwhile. */
export function lazyView<P extends object>(
  name: string,
  load: () => Promise<ComponentType<P>>,
  look: "pane" | "dialog" = "pane",
): ComponentType<P> {
  let pending: Promise<ModuleOf<P>> | null = null;
  // A lazy component keeps its failure for good: a failed load is tried again by a new one.
  let Loaded: ComponentType<P> | null = null;
  const fetchModule = (): Promise<ModuleOf<P>> =>
    (pending ??= load().then(
      (view) => ({ default: view }),
      (error: unknown) => {
        // A failed preload leaves the first opening to try again (and to say it failed).
        pending = null;
        Loaded = null;
        throw new ViewLoadError(name, error);
      },
    ));
  preloads.push(fetchModule);
  function LazyView(props: P) {
    const draw = () => {
      const View = (Loaded ??= lazy(fetchModule) as unknown as ComponentType<P>);
      return (
        <Suspense fallback={<ViewLoading look={look} />}>
          <View {...props} />
        </Suspense>
      );
    };
    return <ViewLoadBoundary look={look} what={shownWhat(props)} draw={draw} />;
  }
  LazyView.displayName = `Lazy(${name})`;
  return LazyView;
}

// What a view shows, as far as its plain properties tell (the note of an editor): a view whose
// code failed tries again when asked to show something else.
function shownWhat(props: object): string {
  return Object.entries(props as Props)
    .filter(([, value]) => ["string", "number", "boolean"].includes(typeof value))
    .map(([key, value]) => `${key}=${String(value)}`)
    .join("\n");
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

/**
 * Says that a view's code failed to load, and tries again when the network comes back or the view
 * is asked to show something else; any other failure goes on to the crash boundary.
 */
class ViewLoadBoundary extends Component<
  { look: "pane" | "dialog"; what: string; draw: () => ReactNode },
  { failed: { error: unknown; what: string | null } | null }
> {
  override state: { failed: { error: unknown; what: string | null } | null } = { failed: null };

  static getDerivedStateFromError(error: unknown): { failed: { error: unknown; what: null } } {
    return { failed: { error, what: null } };
  }

  static getDerivedStateFromProps(
    props: { what: string },
    state: { failed: { error: unknown; what: string | null } | null },
  ) {
    const { failed } = state;
    if (!failed) return null;
    if (failed.what === null) return { failed: { ...failed, what: props.what } };
    return failed.what === props.what ? null : { failed: null };
  }

  private readonly retry = () => {
    if (this.state.failed?.error instanceof ViewLoadError) this.setState({ failed: null });
  };

  override componentDidMount() {
    window.addEventListener("online", this.retry);
  }

  override componentWillUnmount() {
    window.removeEventListener("online", this.retry);
  }

  override render() {
    if (!this.state.failed) return this.props.draw();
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
