import { useEffect, useId, useRef, type ReactNode } from "react";
import { readCloudAccount, type StoredCloudAccount } from "../../cloud/accountReads";
import { APP_VERSION } from "../../host/appVersion";
import { useNarrow } from "../../hooks/layout";
import { tr, useLanguage, type TranslationKey } from "../../i18n";
import { ChevronIcon } from "../../ui/icons";
import { useBackdropClose } from "../../ui/useBackdropClose";
import { useEscapeClose } from "../../ui/useEscapeClose";
import { SpacesSection } from "../spaces/SpacesSection";
import { AppPinSection } from "./AppPinSection";
import { CloudAccountSection } from "./CloudAccountSection";
import { DailyReminderSettings } from "./DailyReminderSettings";
import { DataActions } from "./DataActions";
import { FingerprintSection } from "./FingerprintSection";
import { InterfaceSection } from "./InterfaceSection";
import { MigrateToCloudSection, useMigrationFlow } from "./MigrateToCloudSection";
import { PasswordSection } from "./PasswordSection";
import { UpdatesSection } from "./UpdatesSection";
import "./settings.css";

export { INTERFACE_BLOCKS, type InterfaceBlock } from "./InterfaceSection";

/** The sections of the settings, in their order. */
export const SETTINGS_SECTIONS = [
  { id: "account", label: "account" },
  { id: "space", label: "space" },
  { id: "view", label: "interface" },
  { id: "reminder", label: "daily-reminder" },
  { id: "data", label: "data" },
  { id: "updates", label: "updates" },
] as const satisfies readonly { id: string; label: TranslationKey }[];

export type SettingsSection = (typeof SETTINGS_SECTIONS)[number]["id"];

/** The signed-in account's id, when the stored sign-in names one. */
function cloudAccountId(stored: StoredCloudAccount): string | null {
  const account = stored.account;
  if (typeof account !== "object" || account === null) return null;
  const id = (account as Record<string, unknown>).id;
  return typeof id === "string" && id !== "" ? id : null;
}

/**
 * The account section: the move to an account (it hides itself when there is nothing to move or
 * undo) and, once an account is here, the account, except while the move is half way through.
 */
function AccountSection() {
  const { stage } = useMigrationFlow();
  const midway = stage === "account" || stage === "plan";
  return (
    <>
      <MigrateToCloudSection />
      {readCloudAccount() && !midway && <CloudAccountSection />}
    </>
  );
}

function SpaceSection() {
  const account = readCloudAccount();
  const accountId = account ? cloudAccountId(account) : null;
  const slots = accountId ? ["vault", `cloud:${accountId}`] : ["vault"];
  return (
    <div className="settings-section" data-section="space">
      <SpacesSection />
      {!account && <PasswordSection />}
      <AppPinSection />
      <FingerprintSection slots={slots} />
    </div>
  );
}

const CONTENT: Record<SettingsSection, () => ReactNode> = {
  account: () => <AccountSection />,
  space: () => <SpaceSection />,
  view: () => <InterfaceSection />,
  reminder: () => <DailyReminderSettings />,
  data: () => <DataActions />,
  updates: () => <UpdatesSection />,
};

function sectionLabel(id: SettingsSection): string {
  return tr(SETTINGS_SECTIONS.find((entry) => entry.id === id)!.label);
}

function VersionLine() {
  return <p className="settings-version">{`Mivo ${APP_VERSION}`}</p>;
}

export interface SettingsDialogProps {
  onClose(): void;
  /** The open section as the host keeps it; null for none chosen. */
  section: string | null;
  onSection(section: string | null): void;
}

function isSection(value: string | null): value is SettingsSection {
  return SETTINGS_SECTIONS.some((entry) => entry.id === value);
}

/** Every setting of the application: the section list and one open section. */
export function SettingsDialog({ onClose, section, onSection }: SettingsDialogProps) {
  useLanguage();
  const narrow = useNarrow();
  const closeButton = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  const backdrop = useBackdropClose(onClose);
  useEscapeClose(onClose);
  // Once only: focusing again would close the phone's keyboard under a field being typed into.
  useEffect(() => closeButton.current?.focus(), []);

  const chosen = isSection(section) ? section : null;
  const shown: SettingsSection | null = chosen ?? (narrow ? null : "account");

  const list = (
    <nav className="settings-nav" aria-label={tr("settings")}>
      {SETTINGS_SECTIONS.map((entry) => (
        <button
          key={entry.id}
          type="button"
          className={`settings-nav-item${entry.id === shown ? " active" : ""}`}
          aria-current={entry.id === shown ? "page" : undefined}
          onClick={() => onSection(entry.id)}
        >
          <span>{tr(entry.label)}</span>
          {narrow && <ChevronIcon direction="right" size={14} />}
        </button>
      ))}
      <VersionLine />
    </nav>
  );

  const title = narrow && shown ? sectionLabel(shown) : tr("settings");
  return (
    <div className="modal-backdrop settings-backdrop" {...backdrop}>
      <section
        className={`settings-dialog ${narrow ? "settings-narrow" : "settings-wide"}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
      >
        <header className="settings-head">
          {narrow && shown && (
            <button
              type="button"
              className="settings-back"
              aria-label={tr("back")}
              title={tr("back")}
              onClick={() => onSection(null)}
            >
              <ChevronIcon direction="left" size={16} />
            </button>
          )}
          <h3 id={titleId}>{title}</h3>
          <button
            ref={closeButton}
            type="button"
            className="dialog-close"
            aria-label={tr("close-settings")}
            title={tr("close-settings")}
            onClick={onClose}
          >
            ×
          </button>
        </header>
        <div className="settings-body">
          {narrow ? (
            shown ? (
              <div className="settings-content">{CONTENT[shown]()}</div>
            ) : (
              list
            )
          ) : (
            <>
              {list}
              <div className="settings-content">{shown && CONTENT[shown]()}</div>
            </>
          )}
        </div>
      </section>
    </div>
  );
}
