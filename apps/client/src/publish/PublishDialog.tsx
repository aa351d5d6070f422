import { useEffect, useId, useRef, useState } from "react";
import type { NoteMeta } from "@mivo/core";
import { formatMomentText } from "../calendar/dateText";
import { readLanguage, tr, useLanguage } from "../i18n";
import { isSpaceLocked } from "../storage/keyStore";
import { SPACE_ID } from "../storage/persistence";
import { COPY_FEEDBACK_MS } from "../ui/CopyButton";
import { ExternalLinkIcon } from "../ui/icons";
import { useArmedConfirm } from "../ui/useArmedConfirm";
import { useBackdropClose } from "../ui/useBackdropClose";
import { useEscapeClose } from "../ui/useEscapeClose";
import {
  publicationRemoteState,
  publicationState,
  publishNote,
  revokeNotePublication,
} from "./pagePublishing";
import type { PublicationRemoteState } from "./publishing";
import { contentRulesUrl } from "./siteUrl";
import "./publish.css";

const ACTIVE: PublicationRemoteState = { state: "active" };
const MISSING: PublicationRemoteState = { state: "missing" };

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : "";
}

function publishedMoment(at: string): string {
  const date = new Date(at);
  if (Number.isNaN(date.getTime())) return at;
  return formatMomentText(date, { day: "numeric", month: "long", year: "numeric" }, true);
}

/** A note's public page: publish it, see whether it is current or removed, copy its link, revoke it. */
export function PublishDialog(props: {
  note: NoteMeta;
  onClose: () => void;
  remoteState?: PublicationRemoteState;
  onRemoteState?: (state: PublicationRemoteState) => void;
}) {
  const { note, onClose, onRemoteState } = props;
  useLanguage();
  const [busy, setBusy] = useState(true);
  const [changed, setChanged] = useState(true);
  const [url, setUrl] = useState<string | null>(null);
  const [error, setError] = useState("");
  const [remote, setRemote] = useState<PublicationRemoteState | undefined>(props.remoteState);
  const [copied, setCopied] = useState(false);
  const revoke = useArmedConfirm();
  const titleId = useId();
  const closeButton = useRef<HTMLButtonElement>(null);
  const latest = useRef({ note, onRemoteState });
  latest.current = { note, onRemoteState };
  const mounted = useRef(true);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const backdrop = useBackdropClose(onClose);
  useEscapeClose(onClose);

  useEffect(() => {
    closeButton.current?.focus();
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(copyTimer.current);
    };
  }, []);

  useEffect(() => {
    if (props.remoteState) setRemote(props.remoteState);
  }, [props.remoteState]);

  // Checked on open and when what was published changes; never on each edit of the text.
  const slug = note.published?.slug;
  const hash = note.published?.contentHash;
  useEffect(() => {
    let live = true;
    const meta = latest.current.note;
    setBusy(true);
    publicationState(meta)
      .then(
        (state) => {
          if (!live) return;
          setChanged(state.changed);
          setUrl(state.url);
        },
        (e: unknown) => live && setError(messageOf(e) || tr("could-not-read-the-note")),
      )
      .finally(() => live && setBusy(false));
    if (meta.published) {
      void publicationRemoteState(meta).then((state) => {
        if (!live) return;
        setRemote(state);
        latest.current.onRemoteState?.(state);
      });
    }
    return () => {
      live = false;
    };
  }, [note.id, slug, hash]);

  const published = note.published;
  const removed = Boolean(published) && remote?.state === "removed";
  // A record whose page the service no longer has (revoked on another device meanwhile) is not
  // up to date: its link leads nowhere until the note is published again.
  const outOfDate = changed || (Boolean(published) && remote?.state === "missing");

  async function publish(): Promise<void> {
    setBusy(true);
    setError("");
    try {
      // The page is gone: its record is dropped, as a revocation drops it, and a new page made.
      if (latest.current.note.published && remote?.state === "missing") {
        await revokeNotePublication(latest.current.note);
      }
      const answer = await publishNote(latest.current.note);
      if (!mounted.current) return;
      setChanged(false);
      setUrl(answer.url);
      setRemote(ACTIVE);
      latest.current.onRemoteState?.(ACTIVE);
    } catch (e) {
      if (mounted.current) setError(messageOf(e) || tr("could-not-publish-the-note"));
    } finally {
      if (mounted.current) setBusy(false);
    }
  }

  async function revokeNow(): Promise<void> {
    setBusy(true);
    setError("");
    try {
      await revokeNotePublication(latest.current.note);
      latest.current.onRemoteState?.(MISSING);
      onClose();
    } catch (e) {
      if (mounted.current) setError(messageOf(e) || tr("could-not-revoke-the-publication"));
    } finally {
      if (mounted.current) setBusy(false);
    }
  }

  async function copy(link: string): Promise<void> {
    // The web view's own writer: the text is a plain link, and it must land even in a browser tab.
    try {
      await navigator.clipboard.writeText(link);
    } catch {
      if (mounted.current) setError(tr("could-not-copy-the-link-select-it-by-hand"));
      return;
    }
    if (!mounted.current) return;
    setCopied(true);
    clearTimeout(copyTimer.current);
    copyTimer.current = setTimeout(() => setCopied(false), COPY_FEEDBACK_MS);
  }

  const primaryLabel = busy
    ? tr("please-wait")
    : removed
      ? tr("publication-removed")
      : published
        ? outOfDate
          ? tr("update-snapshot")
          : tr("snapshot-is-up-to-date")
        : tr("publish");

  return (
    <div className="modal-backdrop" {...backdrop}>
      <div
        className="modal publish-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
      >
        <header className="publish-head">
          <h3 id={titleId}>{tr("publish-note-2")}</h3>
          <button
            ref={closeButton}
            type="button"
            className="dialog-close"
            aria-label={tr("close")}
            title={tr("close")}
            onClick={onClose}
          >
            ×
          </button>
        </header>
        {published ? (
          <div className="publish-body">
            <p className={`publish-status${removed ? " removed" : outOfDate ? " changed" : ""}`}>
              <span className="publish-dot" aria-hidden="true" />
              {removed
                ? tr("publication-removed-by-moderator")
                : outOfDate
                  ? tr("there-are-unpublished-changes")
                  : tr("published-snapshot-is-up-to-date")}
            </p>
            {remote?.state === "removed" && (
              <p className="publish-alert" role="alert">
                {remote.reason?.trim()
                  ? tr("reason-value", { reason: remote.reason.trim() })
                  : tr("no-reason-given-for-the-removal")}
              </p>
            )}
            {url && (
              <div className="modal-row">
                <label htmlFor={`${titleId}-link`}>{tr("public-link")}</label>
                <div className="publish-link">
                  <input
                    id={`${titleId}-link`}
                    readOnly
                    value={url}
                    onFocus={(event) => event.currentTarget.select()}
                  />
                  <button type="button" onClick={() => void copy(url)}>
                    {copied ? tr("copied") : tr("copy")}
                  </button>
                </div>
              </div>
            )}
            <p className="publish-moment">
              {tr("published-value", { moment: publishedMoment(published.publishedAt) })}
            </p>
          </div>
        ) : (
          <div className="publish-body">
            <p className="modal-note">
              {tr(
                "a-separate-snapshot-of-this-note-becomes-readable-by-anyone-with-the-link-your-other-notes-keys-and-edit-history-stay-private-and-the-snapshot-wont-change-until-you-update-it",
              )}
            </p>
            {isSpaceLocked(SPACE_ID) && (
              <p className="publish-warning">
                {tr(
                  "the-space-is-locked-but-a-snapshot-goes-out-in-the-open-the-server-receives-this-notes-title-and-text-in-readable-form",
                )}
              </p>
            )}
            <a
              className="publish-rules"
              href={contentRulesUrl(readLanguage())}
              target="_blank"
              rel="noopener noreferrer"
              referrerPolicy="no-referrer"
            >
              {tr("publishing-rules")}
              <ExternalLinkIcon size={13} />
            </a>
          </div>
        )}
        {error && (
          <p className="publish-error" role="alert">
            {error}
          </p>
        )}
        <div className="modal-actions publish-actions">
          {published && (
            <button
              type="button"
              className={revoke.armed ? "danger" : undefined}
              disabled={busy}
              onClick={() => revoke.press(() => void revokeNow())}
            >
              {revoke.armed ? tr("revoke-it") : tr("revoke-link")}
            </button>
          )}
          <button
            type="button"
            className="primary"
            disabled={busy || removed || (Boolean(published) && !outOfDate)}
            onClick={() => void publish()}
          >
            {primaryLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
