import { useEffect, useState } from "react";
import { tr, type TranslationKey } from "../i18n";
import { SettingsIcon } from "../ui/icons";
import { subscribeSyncStatus, syncEnabled, syncStatus } from "../sync/pageSync";
import type { SyncStatus } from "../sync/SyncConnection";
import "./syncBadge.css";

const STATUS_TEXT: Record<SyncStatus, TranslationKey> = {
  off: "sync-is-off",
  connecting: "sync-connecting",
  online: "sync-online",
  offline: "sync-offline-edits-are-saved-on-this-device",
  denied: "sync-the-server-refused-this-connection",
  unreachable: "sync-the-server-is-not-answering",
  refused: "sync-changes-are-not-reaching-the-server",
};

function shownStatus(): SyncStatus {
  return syncEnabled() ? syncStatus() : "off";
}

/** The Settings button, coloured by the sync state. */
export function SyncBadge({ onOpenSettings }: { onOpenSettings: () => void }) {
  const [status, setStatus] = useState<SyncStatus>(shownStatus);
  useEffect(() => {
    setStatus(shownStatus());
    return subscribeSyncStatus(() => setStatus(shownStatus()));
  }, []);
  const label = `${tr("settings")} · ${tr(STATUS_TEXT[status])}`;
  return (
    <button
      type="button"
      className={`icon-button settings-trigger sync-settings-trigger sync-badge-${status}`}
      title={label}
      aria-label={label}
      onClick={onOpenSettings}
    >
      <SettingsIcon size={15} />
    </button>
  );
}
