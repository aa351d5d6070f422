import { tr } from "../i18n";

/** Why the space failed to open; a newer schema gets no advice, any other error a retry. */
export function StartupError({ message, kind }: { message: string; kind?: "schema" }) {
  return (
    <div className="startup-error" role="alert">
      {kind === "schema" ? (
        <h2>{tr("this-data-was-written-by-a-newer-mivo")}</h2>
      ) : (
        <h2>{tr("mivo-could-not-open-local-storage")}</h2>
      )}
      <p className="danger-text">{message}</p>
      {kind !== "schema" && (
        <>
          <p>{tr("startup-storage-advice")}</p>
          <button type="button" className="primary" onClick={() => location.reload()}>
            {tr("try-again")}
          </button>
        </>
      )}
    </div>
  );
}
