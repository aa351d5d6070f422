// Runs the fake update site for tests in other languages and for trying updates by hand.
// Prints one JSON line ({origin, httpOrigin, caPem, publicKeyBase64, files}) once it listens, then
// serves until standard input closes or the process is stopped.
// Arguments: files to publish, and "--manifests FILE" with {target: manifest}; in a manifest a url
// starting with "/" is on this site and a signature "@name" is the published file's. Lines of the
// same form on standard input set manifests later.
import { readFileSync } from "node:fs";
import { basename } from "node:path";
import { startUpdateSite, type ReleaseManifest } from "./updateSite";

const site = await startUpdateSite({
  port: Number(process.env.MIVO_UPDATE_SITE_PORT ?? 0),
  httpPort: Number(process.env.MIVO_UPDATE_SITE_HTTP_PORT ?? 0),
});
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
const setManifests = (all: Record<string, ReleaseManifest>) => {
  for (const [target, manifest] of Object.entries(all)) {
    for (const entry of Object.values(manifest.platforms ?? {})) {
      if (entry.url.startsWith("/")) entry.url = site.origin + entry.url;
      if (entry.signature?.startsWith("@"))
        entry.signature = files[entry.signature.slice(1)]?.signature;
    }
    site.setManifest(target, manifest);
  }
};
if (manifestFile) setManifests(JSON.parse(readFileSync(manifestFile, "utf8")));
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
// Each line of standard input is a {target: manifest} object that replaces those targets' manifests.
let pending = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk: string) => {
  const lines = (pending + chunk).split("\n");
  pending = lines.pop()!;
  for (const line of lines) if (line.trim()) setManifests(JSON.parse(line));
});
process.stdin.on("end", stop);
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
