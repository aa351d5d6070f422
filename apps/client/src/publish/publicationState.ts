// What the note screen asks of a note's publication.
export type { PublicationRemoteState, PublicationState } from "./publishing";
export { publicationRemoteState, publicationState } from "./pagePublishing";
