import { useCallback, useEffect, useRef, useState } from "react";
import { tr } from "../i18n";
import { unlockFailureText } from "./unlockParts";
import {
  biometricAvailable,
  biometricDeclined,
  biometricStored,
  forgetBiometric,
  openWithBiometric,
  rememberWithBiometric,
  setBiometricDeclined,
} from "../storage/biometric";

/** The fingerprint half of an unlock screen, for one slot (`vault` or `cloud:` + account id). */
export function useBiometricUnlock(
  slot: string | null,
  unlock: (password: string) => Promise<boolean>,
): {
  offer: boolean;
  stored: boolean;
  remember: boolean;
  setRemember: (value: boolean) => void;
  message: string;
  openFingerprint: () => Promise<void>;
  afterPassword: (password: string) => Promise<void>;
} {
  const [available] = useState(() => slot !== null && biometricAvailable());
  const [stored, setStored] = useState(() => available && biometricStored(slot!));
  const [remember, setRemember] = useState(() => available && !biometricDeclined(slot!));
  const [message, setMessage] = useState("");
  const asked = useRef(false);
  const mounted = useRef(true);
  const unlockRef = useRef(unlock);
  unlockRef.current = unlock;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const openFingerprint = useCallback(async () => {
    if (slot === null) return;
    setMessage("");
    const answer = await openWithBiometric(slot, tr("fingerprint-open-title"), tr("use-password"));
    // The screen may be gone by the time the bridge answers.
    if (!mounted.current) return;
    if (answer.ok) {
      let opened: boolean;
      try {
        opened = await unlockRef.current(answer.value);
      } catch (failure) {
        // The kept password may be right: the door itself would not open. Keep it, and say why.
        if (mounted.current) setMessage(unlockFailureText(failure));
        return;
      }
      if (opened) return;
      forgetBiometric(slot);
      if (!mounted.current) return;
      setStored(false);
      setMessage(tr("fingerprint-password-changed"));
    } else if (answer.value === "invalidated") {
      setStored(false);
      setMessage(tr("fingerprints-changed"));
    } else if (answer.value === "none") {
      setStored(false);
    }
  }, [slot]);

  useEffect(() => {
    if (stored && !asked.current) {
      asked.current = true;
      void openFingerprint();
    }
  }, [stored, openFingerprint]);

  const afterPassword = useCallback(
    async (password: string) => {
      if (slot === null || !available || biometricStored(slot)) return;
      setBiometricDeclined(slot, !remember);
      if (remember) {
        await rememberWithBiometric(
          slot,
          password,
          tr("fingerprint-remember-title"),
          tr("use-password"),
        );
      }
    },
    [slot, available, remember],
  );

  return {
    offer: available && !stored,
    stored,
    remember,
    setRemember,
    message,
    openFingerprint,
    afterPassword,
  };
}
