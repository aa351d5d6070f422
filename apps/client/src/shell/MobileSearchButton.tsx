import { tr } from "../i18n";
import { SearchIcon } from "../ui/icons";

/** The floating button that opens the global search on a phone. */
export function MobileSearchButton({ hidden, onPress }: { hidden: boolean; onPress: () => void }) {
  if (hidden) return null;
  return (
    <button
      type="button"
      className="mobile-search-fab"
      aria-label={tr("search")}
      title={tr("search")}
      onClick={onPress}
    >
      <SearchIcon size={18} />
    </button>
  );
}
