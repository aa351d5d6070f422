// Placeholder: the issue that builds this section fills this file; the settings frame only mounts it.

/** The section's placeholder until its own work lands. */
export function MigrateToCloudSection() {
  return <div className="slot" data-slot="MigrateToCloudSection" />;
}
