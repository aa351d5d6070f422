import { tr } from "../../i18n";
import { CloudError } from "../../cloud/cloudApi";
import { DeletionBlockedError, deleteSpaceDatabases } from "../../storage/databases";
import { removeSpaceEnvelope } from "../../storage/keyStore";
import { closeSearchIndex } from "../../storage/pageSearchIndex";
import { removeRecord } from "../../storage/durableRecords";
import { closeAllPersistence, SPACE_ID } from "../../storage/persistence";
import { otherSpaceHolders, type OtherHolders } from "../../storage/spaceClaim";
import { LEGACY_SPACE_ID, listSpaces, SPACES_KEY } from "../../storage/spaces";
import { spaceUploadRefusal, stopSpaceUploads, stopSync } from "../../sync/pageSync";

const DAY_MS = 86_400_000;

/** "Today", "yesterday" or "{count} days ago" for a last-seen time; a future or bad time is today. */
export function relativeDay(lastSeenAt: string, now: number = Date.now()): string {
  const days = Math.floor((now - Date.parse(lastSeenAt)) / DAY_MS);
  if (!Number.isFinite(days) || days <= 0) return tr("today");
  if (days === 1) return tr("yesterday");
  return tr("value-days-ago", { count: days });
}

/** The account section's sentence for a failure. */
export function explain(error: unknown): string {
  if (error instanceof CloudError && error.code === "offline") return tr("cloud-no-connection");
  if (error instanceof CloudError && error.code === "server-without-accounts") {
    return tr("cloud-server-has-no-accounts-yet");
  }
  return tr("cloud-something-went-wrong");
}

/** What a refusal code of the sync server means to the person. */
function refusalText(code: string): string {
  if (code === "account-full") return tr("the-server-has-no-room-left-for-this-account");
  if (code === "update-too-large") return tr("one-change-was-too-large-for-the-server");
  return tr("the-server-refused-to-save-a-change");
}

/** Why each of these spaces did not go up, for those held back by a refusal or a note here. */
export function whyNotUploaded(spaces: { id: string; name: string }[]): string[] {
  return spaces.flatMap(({ id, name }) => {
    const refusal = spaceUploadRefusal(id);
    if (refusal === null) return [];
    const reasons: string[] = [];
    if (refusal.code !== null) reasons.push(refusalText(refusal.code));
    const note = refusal.unreadable;
    // The sentence ends with its own full stop.
    const reason = note?.reason.replace(/[.。]+$/, "");
    if (note && reason !== undefined) {
      // An earlier page's refusal keeps no title: the store's reason says it alone.
      reasons.push(
        note.noteId
          ? tr("the-note-value-could-not-be-read-value", {
              title: note.title || tr("untitled"),
              reason,
            })
          : reason,
      );
    }
    return reasons.map((reason) =>
      tr("value-cannot-reach-the-cloud-value", { space: name, reason }),
    );
  });
}

/** A failure's own message, for failures that leave nothing as it was. */
export function ownMessage(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

/**
 * Stops sync and closes every store of the open space and its search index, and those of a
 * closed space being handed up.
 */
export async function closeEveryStore(): Promise<void> {
  stopSync();
  await Promise.all([closeAllPersistence(), closeSearchIndex(), stopSpaceUploads()]);
}

/**
 * Which pages other than this one hold each listed space. Raises `DeletionBlockedError` when one
 * holds any: its open databases would stop the removal half-way, some spaces already gone.
 */
async function holdersOfEverySpace(): Promise<Map<string, OtherHolders>> {
  const holders = new Map<string, OtherHolders>();
  for (const { id } of listSpaces()) holders.set(id, await otherSpaceHolders(id, id === SPACE_ID));
  if ([...holders.values()].includes("elsewhere")) throw new DeletionBlockedError();
  return holders;
}

/**
 * Refuses, with `DeletionBlockedError`, while another page holds a listed space: asked before
 * anything is sent, downloaded or closed, so that a refusal leaves everything as it was.
 */
export async function refuseWhileSpacesOpenElsewhere(): Promise<void> {
  await holdersOfEverySpace();
}

/**
 * Deletes every listed space's databases, then its envelope, then the registry. With no page
 * holding a space, a deletion held up by a page going away waits for it.
 */
export async function removeEveryLocalSpace(): Promise<void> {
  const holders = await holdersOfEverySpace();
  for (const { id } of listSpaces()) {
    // Databases before the envelope: the reverse leaves ciphertext whose key is gone.
    await deleteSpaceDatabases(id, id === LEGACY_SPACE_ID, holders.get(id) === "none");
    removeSpaceEnvelope(id);
  }
  removeRecord(SPACES_KEY);
}
