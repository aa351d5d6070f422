import { useState } from "react";
import { tr } from "../../i18n";
import {
  biometricAvailable,
  biometricStored,
  forgetBiometric,
  setBiometricDeclined,
} from "../../storage/biometric";
import { SettingsBlock } from "./settingsParts";

/** Forgetting the passwords kept for fingerprint unlock; shown only while one is kept. */
export function FingerprintSection({ slots }: { slots: readonly string[] }) {
  // Decided when the block mounts, as the host's store cannot be watched.
  const [shown, setShown] = useState(
    () => biometricAvailable() && slots.some((slot) => biometricStored(slot)),
  );
  if (!shown) return null;
  const forget = () => {
    for (const slot of slots) {
      forgetBiometric(slot);
      // Recorded so the unlock screens stop offering to keep it again.
      setBiometricDeclined(slot, true);
    }
    setShown(false);
  };
  return (
    <SettingsBlock title={tr("fingerprint")}>
      <button type="button" onClick={forget}>
        {tr("forget-fingerprint-unlock")}
      </button>
    </SettingsBlock>
  );
}
