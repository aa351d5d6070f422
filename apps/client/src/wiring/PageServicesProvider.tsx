import type { ReactNode } from "react";
import { partialService } from "../ui/service";
import { backupServices, type BackupServices } from "../backup/backupServices";
import { canvasServices, type CanvasServices } from "../canvas/canvasServices";
import { editorServices, type EditorServices } from "../editor/editorServices";
import { notesServices, type NotesServices } from "../panels/notes/notesServices";
import { panelServices, type PanelServices } from "../panels/panelServices";
import { spaceServices, type SpaceServices } from "../panels/spaces/spaceServices";
import { versionsServices, type VersionsServices } from "../panels/versions/versionsServices";
import { shellServices, type ShellServices } from "../shell/shellServices";

/** Every service the views read, one per concern, as the page's wiring builds them. */
export interface PageServices {
  shell: ShellServices;
  editor: EditorServices;
  canvas: CanvasServices;
  notes: NotesServices;
  panels: PanelServices;
  versions: VersionsServices;
  backup: BackupServices;
  spaces: SpaceServices;
}

/** Hands every service down to the views inside. */
export function PageServicesProvider({
  services,
  children,
}: {
  services: PageServices;
  children?: ReactNode;
}) {
  return (
    <shellServices.Provider value={services.shell}>
      <editorServices.Provider value={services.editor}>
        <canvasServices.Provider value={services.canvas}>
          <notesServices.Provider value={services.notes}>
            <panelServices.Provider value={services.panels}>
              <versionsServices.Provider value={services.versions}>
                <backupServices.Provider value={services.backup}>
                  <spaceServices.Provider value={services.spaces}>
                    {children}
                  </spaceServices.Provider>
                </backupServices.Provider>
              </versionsServices.Provider>
            </panelServices.Provider>
          </notesServices.Provider>
        </canvasServices.Provider>
      </editorServices.Provider>
    </shellServices.Provider>
  );
}

/** Some members of some services, as a harness hands them in. */
export type GivenServices = { [K in keyof PageServices]?: Partial<PageServices[K]> };

/** Every service for a harness: what is not given throws with its name when called. */
export function partialPageServices(given: GivenServices = {}): PageServices {
  return {
    shell: partialService(shellServices, given.shell ?? {}),
    editor: partialService(editorServices, given.editor ?? {}),
    canvas: partialService(canvasServices, given.canvas ?? {}),
    notes: partialService(notesServices, given.notes ?? {}),
    panels: partialService(panelServices, given.panels ?? {}),
    versions: partialService(versionsServices, given.versions ?? {}),
    backup: partialService(backupServices, given.backup ?? {}),
    spaces: partialService(spaceServices, given.spaces ?? {}),
  };
}
