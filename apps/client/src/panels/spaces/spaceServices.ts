// What the spaces and password blocks need from the open space, handed down once the space is open:
// its id, the lifecycle operations that lock or delete a space, and the account's space operations.
import type { SpaceKeyEnvelope } from "@mivo/core";
import { defineService } from "../../ui/service";

/** The open space and the lifecycle operations the blocks call. */
export interface SpaceServices {
  spaceId: string;
  lockSpaceAndRestart(envelope: SpaceKeyEnvelope): Promise<void>;
  deleteSpaceCompletely(spaceId: string): Promise<boolean>;
  refreshCloudKeyring(): Promise<boolean>;
  adoptCloudSpaces(): Promise<unknown>;
  createCloudSpace(name: string): Promise<string | null>;
  phraseMatchesAccount(phrase: string): Promise<boolean>;
}

/** The open space's services, as the page's wiring hands them down. */
export const spaceServices = defineService<SpaceServices>("space services");
