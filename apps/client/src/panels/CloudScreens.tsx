import { tr } from "../i18n";
import { FirstRunCard } from "./firstRunParts";

// The account screens stand here until the account issue: they offer only the local road.

/** The first-run fork: the account road is not available yet, so only the local one is offered. */
export function CloudFirstRunScreen({ onLocalOnly }: { onLocalOnly: () => void }) {
  return (
    <FirstRunCard>
      <button type="button" className="primary" onClick={onLocalOnly}>
        {tr("start-on-this-device-only")}
      </button>
    </FirstRunCard>
  );
}

/** The account unlock; stands in until the account session lands. */
export function CloudUnlockScreen(_props: { onUnlocked: () => void }) {
  return <FirstRunCard>{null}</FirstRunCard>;
}

/** The account holds no key for this space yet; stands in until the account session lands. */
export function CloudKeysUnavailableScreen({ retry }: { retry: () => void }) {
  return (
    <FirstRunCard>
      <button type="button" className="primary" onClick={retry}>
        {tr("try-again")}
      </button>
    </FirstRunCard>
  );
}
