import { useEffect, useRef, useState } from "react";
import { coarsePointer } from "../../host/environment";
import { tr } from "../../i18n";
import { pageSpace } from "../../hooks/pageSpace";
import { InlineNameField } from "../../ui/InlineNameField";

/** How long the pointer rests on a seam before its chip shows. */
export const SEAM_REST_MS = 300;

export interface ProjectGroupSeamProps {
  /** The project below the seam: the new group starts there. */
  projectId: string;
  /** The panel asks for the name field (the project menu's "New group"). */
  naming?: boolean;
  /** The name field closed, with or without a group. */
  onNamed: () => void;
}

/** The seam above a project: resting on it offers to start a group of projects there. */
export function ProjectGroupSeam({ projectId, naming = false, onNamed }: ProjectGroupSeamProps) {
  const [shown, setShown] = useState(false);
  const [chosen, setChosen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const fieldOpen = naming || chosen;
  const stop = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => stop, []);

  // A coarse pointer has no hover: there the seam only serves the menu's request.
  const inert = !fieldOpen && coarsePointer();
  const finish = (name: string | null) => {
    setChosen(false);
    setShown(false);
    if (name) pageSpace().workspace.startProjectGroup(projectId, name);
    onNamed();
  };
  return (
    <div
      className={["project-seam", shown || fieldOpen ? "shown" : null, inert ? "inert" : null]
        .filter(Boolean)
        .join(" ")}
      onPointerEnter={() => {
        if (inert) return;
        stop();
        timer.current = setTimeout(() => setShown(true), SEAM_REST_MS);
      }}
      onPointerLeave={() => {
        stop();
        if (!fieldOpen) setShown(false);
      }}
    >
      {fieldOpen ? (
        <InlineNameField
          initial=""
          className="project-seam-field"
          placeholder={tr("project-group-name")}
          ariaLabel={tr("project-group-name")}
          onCommit={(name) => finish(name)}
          onCancel={() => finish(null)}
        />
      ) : (
        shown && (
          <button type="button" className="project-seam-chip" onClick={() => setChosen(true)}>
            + {tr("start-project-group-here")}
          </button>
        )
      )}
    </div>
  );
}
