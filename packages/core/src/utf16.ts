// Cut points in UTF-16 text: a cut between the two halves of a surrogate pair leaves two lone
// halves, which the CRDT and the renderers turn into U+FFFD.

/** True when position `at` lies between the two halves of a surrogate pair. */
export function splitsSurrogatePair(text: string, at: number): boolean {
  if (at <= 0 || at >= text.length) return false;
  const before = text.charCodeAt(at - 1);
  const after = text.charCodeAt(at);
  return before >= 0xd800 && before <= 0xdbff && after >= 0xdc00 && after <= 0xdfff;
}

/** A window start moved back so that it never falls inside a surrogate pair. */
export function pairSafeStart(text: string, at: number): number {
  return splitsSurrogatePair(text, at) ? at - 1 : at;
}

/** A window end moved forward so that it never falls inside a surrogate pair. */
export function pairSafeEnd(text: string, at: number): number {
  return splitsSurrogatePair(text, at) ? at + 1 : at;
}
