import { useEffect, useState } from "react";
import {
  allReleasesUrl,
  applyUpdate,
  APP_VERSION,
  checkForUpdate,
  updateChannel,
  type UpdateChannel,
  type UpdateCheck,
} from "../../host";
import { openExternalUrl } from "../../editor/opener";
import { tr, useLanguage, type TranslationKey } from "../../i18n";
import { SettingsBlock } from "./settingsParts";

type Busy = "check" | "apply" | null;

/** A failure: what failed, in the person's language, and the engine's or host's own words. */
interface Failure {
  what: TranslationKey;
  detail: string;
}

function failureOf(error: unknown, what: TranslationKey): Failure {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return { what, detail: text.trim() };
}

/** The running version and, on a press only, the check for a newer one and its installation. */
export function UpdatesSection() {
  useLanguage();
  const [channel, setChannel] = useState<UpdateChannel | null>(null);
  const [found, setFound] = useState<UpdateCheck | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState<Failure | null>(null);

  useEffect(() => {
    let live = true;
    void updateChannel().then((c) => live && setChannel(c));
    return () => {
      live = false;
    };
  }, []);

  const check = async () => {
    setError(null);
    setBusy("check");
    try {
      setFound(await checkForUpdate());
    } catch (e) {
      setError(failureOf(e, "could-not-check-for-updates"));
    }
    setBusy(null);
  };

  const apply = async () => {
    if (!found) return;
    setError(null);
    setBusy("apply");
    try {
      // A restart ends the page; anything else (the installer opened, nothing to install) must
      // give the buttons back.
      if (!(await applyUpdate(found))) setBusy(null);
    } catch (e) {
      setError(failureOf(e, "could-not-update"));
      setBusy(null);
    }
  };

  const suffix =
    channel === "portable"
      ? ` · ${tr("portable-build")}`
      : channel === "android"
        ? " · Android"
        : "";
  return (
    <div className="settings-section" data-section="updates">
      <SettingsBlock title={tr("updates")}>
        <p className="settings-version-line">{`Mivo ${APP_VERSION}${suffix}`}</p>
        {channel === "web" ? (
          <p className="settings-hint">{tr("the-web-version-is-always-the-latest")}</p>
        ) : (
          channel && (
            <>
              <p className="settings-hint">
                {tr("nothing-is-checked-on-its-own-checking-asks-the-update-site-once")}
              </p>
              {found &&
                (found.available && found.latest ? (
                  <div className="update-found">
                    <p className="settings-ok">
                      {tr("version-value-is-out", { version: found.latest })}
                    </p>
                    {found.notes && (
                      <p className="update-notes" dir="auto">
                        {found.notes}
                      </p>
                    )}
                    {channel === "android" && (
                      <p className="settings-hint">
                        {tr("android-opens-the-installer-confirm-it-there")}
                      </p>
                    )}
                  </div>
                ) : (
                  <p className="settings-ok">{tr("this-is-the-latest-version")}</p>
                ))}
              {error && (
                <div className="settings-error" role="alert">
                  <p className="settings-error-what">{tr(error.what)}</p>
                  {error.detail && (
                    <p className="settings-error-detail selectable" dir="auto">
                      {error.detail}
                    </p>
                  )}
                </div>
              )}
              <div className="settings-actions">
                <button type="button" disabled={busy !== null} onClick={() => void check()}>
                  {busy === "check" ? tr("checking") : tr("check-for-updates")}
                </button>
                {found?.available && (
                  <button
                    type="button"
                    className="primary"
                    disabled={busy !== null}
                    onClick={() => void apply()}
                  >
                    {busy === "apply"
                      ? tr("updating")
                      : channel === "android"
                        ? tr("download-and-install")
                        : tr("update-and-restart")}
                  </button>
                )}
              </div>
              <p>
                <a
                  className="settings-link"
                  href={allReleasesUrl()}
                  onClick={(event) => {
                    event.preventDefault();
                    openExternalUrl(allReleasesUrl());
                  }}
                >
                  {tr("all-releases")}
                </a>
              </p>
            </>
          )
        )}
      </SettingsBlock>
    </div>
  );
}
