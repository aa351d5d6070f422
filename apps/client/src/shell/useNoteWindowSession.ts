import { useEffect, useState } from "react";
import {
  clearStandaloneSessionTicket,
  standaloneNoteId,
  standaloneSessionTicket,
} from "../host/noteWindows";
import { takeWindowSession, type WindowSessionGrant } from "../host/windowSession";
import { rememberKey } from "../storage/keyStore";

/** Where a floating note window stands with its key: `none` in an ordinary window. */
export type NoteWindowSession = "none" | "loading" | "ready" | "fallback";

// Asked once per page: a re-run of the effect reuses the pending answer.
let pending: Promise<WindowSessionGrant | null> | null = null;

/** The first state of this window's hand-off, from its address. */
export function initialNoteWindowSession(): NoteWindowSession {
  if (standaloneNoteId() === null) return "none";
  return standaloneSessionTicket() === null ? "fallback" : "loading";
}

/** What a settled hand-off leaves: the key remembered only for the space this page is bound to. */
export function acceptWindowGrant(
  grant: WindowSessionGrant | null,
  boundSpaceId: string,
  remember: (spaceId: string, key: CryptoKey) => void = rememberKey,
): "ready" | "fallback" {
  if (!grant || grant.spaceId !== boundSpaceId) return "fallback";
  if (grant.key) remember(grant.spaceId, grant.key);
  return "ready";
}

/** Takes the opener's key once, then lets the gates run again with it in memory. */
export function useNoteWindowSession(boundSpaceId: string): NoteWindowSession {
  const [session, setSession] = useState(initialNoteWindowSession);
  useEffect(() => {
    if (session !== "loading") return;
    const ticket = standaloneSessionTicket();
    if (ticket === null) {
      setSession("fallback");
      return;
    }
    let current = true;
    pending ??= takeWindowSession(ticket);
    void pending.then((grant) => {
      if (!current) return;
      // Whatever the outcome, a reload of this window must not ask with the ticket again.
      clearStandaloneSessionTicket();
      setSession(acceptWindowGrant(grant, boundSpaceId));
    });
    return () => {
      current = false;
    };
  }, [session, boundSpaceId]);
  return session;
}
