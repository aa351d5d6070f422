// Runs the fake update site for tests in other languages and for trying updates by hand.
// Prints one JSON line ({origin, httpOrigin, caPem, publicKeyBase64, files}) once it listens, then
// serves until standard input closes or the process is stopped.
// Arguments: files to publish, and "--manifests FILE" with {target: manifest}; in a manifest a url
// starting with "/" is on this site and a signature "@name" is the published file's.
import { readFileSync } from "node:fs";
import { basename } from "node:path";
import { startUpdateSite, type ReleaseManifest } from "./updateSite";

const site = await startUpdateSite({ port: Number(process.env.MIVO_UPDATE_SITE_PORT ?? 0) });
// Files named on the command line are published with their signatures.
const files: Record<string, { url: string; signature: string; legacySignature: string }> = {};
const args = process.argv.slice(2);
const manifestAt = args.indexOf("--manifests");
const manifestFile = manifestAt >= 0 ? args.splice(manifestAt, 2)[1] : undefined;
for (const path of args) {
  const name = basename(path);
  const bytes = readFileSync(path);
  files[name] = {
    url: `${site.origin}/files/${name}`,
    signature: site.publish(name, bytes),
    legacySignature: site.sign(bytes, { legacy: true }),
  };
}
if (manifestFile) {
  const all = JSON.parse(readFileSync(manifestFile, "utf8")) as Record<string, ReleaseManifest>;
  for (const [target, manifest] of Object.entries(all)) {
    for (const entry of Object.values(manifest.platforms ?? {})) {
      if (entry.url.startsWith("/")) entry.url = site.origin + entry.url;
      if (entry.signature?.startsWith("@"))
        entry.signature = files[entry.signature.slice(1)]?.signature;
    }
    site.setManifest(target, manifest);
  }
}
process.stdout.write(
  `${JSON.stringify({
    origin: site.origin,
    httpOrigin: site.httpOrigin,
    caPem: site.caPem,
    publicKeyBase64: site.publicKeyBase64,
    files,
  })}\n`,
);
const stop = () => void site.close().then(() => process.exit(0));
process.stdin.on("end", stop);
process.stdin.resume();
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
