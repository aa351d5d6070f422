import { render, type RenderOptions } from "@testing-library/react";
import type { ReactElement, ReactNode } from "react";
import type { BackupServices } from "../src/backup/backupServices";
import {
  PageServicesProvider,
  partialPageServices,
  type GivenServices,
} from "../src/wiring/PageServicesProvider";

/** A wrapper that hands the given services down; any other member throws with its name. */
export function servicesWrapper(given: GivenServices) {
  const services = partialPageServices(given);
  return ({ children }: { children?: ReactNode }) => (
    <PageServicesProvider services={services}>{children}</PageServicesProvider>
  );
}

/** Renders `ui` with the given services handed down. */
export function renderWith(given: GivenServices, ui: ReactElement, options?: RenderOptions) {
  return render(ui, { wrapper: servicesWrapper(given), ...options });
}

/** Hands more members of a service in, over those given before. */
export function handIn<T extends object>(given: Partial<T>, more: NoInfer<Partial<T>>): void {
  Object.assign(given, more);
}

/** Backups whose schedule cannot be read: the data section shows no schedule, as on a fresh page. */
export function backupsWithoutSchedule(): Partial<BackupServices> {
  return {
    auto: {
      readBackupSettings: () => Promise.reject(new Error("no backup schedule in this test")),
      subscribeBackup: () => () => {},
    } as Partial<BackupServices["auto"]> as BackupServices["auto"],
  };
}
