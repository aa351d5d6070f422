// What the spaces and password blocks need from the open space, bound once the space is open: its
// id, the lifecycle operations that lock or delete a space, and the account's space operations.
import type { SpaceKeyEnvelope } from "@mivo/core";
import * as account from "../../sync/stubs";

/** The open space and the lifecycle operations the blocks call. */
export interface SpaceSeams {
  spaceId: string;
  lockSpaceAndRestart(envelope: SpaceKeyEnvelope): Promise<void>;
  deleteSpaceCompletely(spaceId: string): Promise<boolean>;
  refreshCloudKeyring(): Promise<boolean>;
  adoptCloudSpaces(): Promise<void>;
  createCloudSpace(name: string): Promise<string | null>;
  phraseMatchesAccount(phrase: string): Promise<boolean>;
}

const unbound = () => Promise.reject(new Error("no space is bound to this page"));

const seams: SpaceSeams = {
  spaceId: "",
  lockSpaceAndRestart: unbound,
  deleteSpaceCompletely: unbound,
  refreshCloudKeyring: account.refreshCloudKeyring,
  adoptCloudSpaces: account.adoptCloudSpaces,
  createCloudSpace: account.createCloudSpace,
  phraseMatchesAccount: account.phraseMatchesAccount,
};

/** Binds the open space (the page session does it once). */
export function bindSpaceSeams(bound: Partial<SpaceSeams>): void {
  Object.assign(seams, bound);
}

/** The bound space and operations. */
export function spaceSeams(): Readonly<SpaceSeams> {
  return seams;
}
