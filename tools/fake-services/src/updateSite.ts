// The maker's update site, faked on a loopback HTTPS port: release manifests, signed files and the
// ways a download can go wrong. Its CA and minisign key are made fresh when it starts.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import {
  createServer as createHttpServer,
  type Server as HttpServer,
  type ServerResponse,
} from "node:http";
import { createServer, type Server } from "node:https";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

/** One release manifest as the site serves it. */
export interface ReleaseManifest {
  version: string;
  notes?: string;
  platforms?: Record<string, { url: string; signature?: string }>;
}

/** A running update site. */
export interface UpdateSite {
  /** "https://127.0.0.1:<port>". */
  origin: string;
  /**
   * The plain-http twin: the manifests, for a page that cannot know the site's fresh CA, and the
   * files, for redirects that must be refused.
   */
  httpOrigin: string;
  /** PEM of the CA that signed the site's certificate. */
  caPem: string;
  /** Base64 of the minisign public-key file, as the host's configuration holds it. */
  publicKeyBase64: string;
  /** Serves `bytes` at /files/<name> and answers base64 of its minisign signature. */
  publish(
    name: string,
    bytes: Uint8Array,
    options?: { legacy?: boolean; trustedComment?: string },
  ): string;
  /** Signs `bytes` without serving them. */
  sign(bytes: Uint8Array, options?: { legacy?: boolean; trustedComment?: string }): string;
  /** Sets the manifest of a target ("linux", "windows", "android"); null removes it (404). */
  setManifest(target: string, manifest: ReleaseManifest | null): void;
  /** Leaves every request for the target's manifest unanswered, as a hung site does. */
  holdManifest(target: string): void;
  /** Every path asked for, in order. */
  requests: string[];
  close(): Promise<void>;
}

function run(cmd: string, args: string[], cwd: string): void {
  execFileSync(cmd, args, { cwd, stdio: ["ignore", "ignore", "pipe"] });
}

function makeTls(dir: string): { caPem: string; key: string; cert: string } {
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  run(
    "openssl",
    [
      "req",
      "-x509",
      ...ec,
      "-keyout",
      "ca.key",
      "-out",
      "ca.pem",
      "-days",
      "2",
      "-subj",
      "/CN=Mivo Test CA",
    ],
    dir,
  );
  run(
    "openssl",
    ["req", ...ec, "-keyout", "site.key", "-out", "site.csr", "-subj", "/CN=localhost"],
    dir,
  );
  writeFileSync(
    join(dir, "site.ext"),
    "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n",
  );
  run(
    "openssl",
    [
      "x509",
      "-req",
      "-in",
      "site.csr",
      "-CA",
      "ca.pem",
      "-CAkey",
      "ca.key",
      "-CAcreateserial",
      "-out",
      "site.pem",
      "-days",
      "2",
      "-extfile",
      "site.ext",
    ],
    dir,
  );
  return {
    caPem: readFileSync(join(dir, "ca.pem"), "utf8"),
    key: readFileSync(join(dir, "site.key"), "utf8"),
    cert: readFileSync(join(dir, "site.pem"), "utf8"),
  };
}

function cors(headers: Record<string, string> = {}): Record<string, string> {
  return {
    "access-control-allow-origin": "*",
    "access-control-allow-headers": "authorization, content-type",
    "access-control-allow-methods": "GET, OPTIONS",
    ...headers,
  };
}

/** Starts the site on loopback, its ports 0 (any free one) unless given. */
export async function startUpdateSite(
  options: { port?: number; httpPort?: number } = {},
): Promise<UpdateSite> {
  const dir = mkdtempSync(join(tmpdir(), "mivo-update-site-"));
  const tls = makeTls(dir);
  run("minisign", ["-G", "-W", "-p", "key.pub", "-s", "key.sec"], dir);
  const publicKeyBase64 = Buffer.from(readFileSync(join(dir, "key.pub"))).toString("base64");
  const files = new Map<string, Uint8Array>();
  const manifests = new Map<string, ReleaseManifest>();
  const held = new Set<string>();
  const requests: string[] = [];
  let signed = 0;

  const sign: UpdateSite["sign"] = (bytes, opts = {}) => {
    const name = `blob-${signed++}`;
    writeFileSync(join(dir, name), bytes);
    const args = [
      "-S",
      "-s",
      "key.sec",
      "-m",
      name,
      "-t",
      opts.trustedComment ?? "mivo test release",
    ];
    if (opts.legacy) args.splice(1, 0, "-l");
    run("minisign", args, dir);
    return readFileSync(join(dir, `${name}.minisig`)).toString("base64");
  };

  // A manifest at /downloads/latest-<target>.json; false when the path names none.
  const serveManifest = (path: string, res: ServerResponse): boolean => {
    const manifest = /^\/downloads\/latest-([a-z0-9-]+)\.json$/.exec(path);
    if (!manifest) return false;
    // Closed only by the asker, or by close().
    if (held.has(manifest[1]!)) return true;
    const found = manifests.get(manifest[1]!);
    if (!found) res.writeHead(404, cors()).end("not found");
    else
      res
        .writeHead(200, cors({ "content-type": "application/json", "cache-control": "no-store" }))
        .end(JSON.stringify(found));
    return true;
  };

  let httpOrigin = "";
  const server: Server = createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    const url = new URL(req.url ?? "/", "https://x");
    requests.push(url.pathname);
    if (req.method === "OPTIONS") {
      res.writeHead(204, cors()).end();
      return;
    }
    if (serveManifest(url.pathname, res)) return;
    const file = /^\/files\/(.+)$/.exec(url.pathname);
    if (file) {
      const bytes = files.get(decodeURIComponent(file[1]!));
      if (!bytes) return void res.writeHead(404, cors()).end("not found");
      res.writeHead(200, cors({ "content-type": "application/octet-stream" }));
      return void res.end(bytes);
    }
    // /redirect/<n>/<name>: n hops before the file.
    const hop = /^\/redirect\/(\d+)\/(.+)$/.exec(url.pathname);
    if (hop) {
      const left = Number(hop[1]);
      const next = left > 1 ? `/redirect/${left - 1}/${hop[2]}` : `/files/${hop[2]}`;
      return void res.writeHead(302, cors({ location: next })).end();
    }
    const plain = /^\/to-http\/(.+)$/.exec(url.pathname);
    if (plain) {
      return void res.writeHead(302, cors({ location: `${httpOrigin}/files/${plain[1]}` })).end();
    }
    // /huge/<MiB>: a body of that many mebibytes, streamed.
    const huge = /^\/huge\/(\d+)$/.exec(url.pathname);
    if (huge) {
      res.writeHead(200, cors({ "content-type": "application/octet-stream" }));
      const chunk = Buffer.alloc(1 << 20, 7);
      let left = Number(huge[1]);
      const pump = () => {
        while (left > 0) {
          left--;
          if (!res.write(chunk)) return void res.once("drain", pump);
        }
        res.end();
      };
      res.on("close", () => (left = 0));
      return pump();
    }
    if (url.pathname === "/stall") {
      res.writeHead(
        200,
        cors({ "content-type": "application/octet-stream", "content-length": "1000" }),
      );
      res.write("x");
      const timer = setTimeout(() => res.end(), 60_000);
      res.on("close", () => clearTimeout(timer));
      return;
    }
    res.writeHead(404, cors()).end("not found");
  });
  await new Promise<void>((resolve) => server.listen(options.port ?? 0, "127.0.0.1", resolve));
  const origin = `https://127.0.0.1:${(server.address() as AddressInfo).port}`;

  const http: HttpServer = createHttpServer((req, res) => {
    requests.push(new URL(req.url ?? "/", "http://x").pathname);
    if (req.method === "OPTIONS") return void res.writeHead(204, cors()).end();
    if (serveManifest(new URL(req.url ?? "/", "http://x").pathname, res)) return;
    const file = /^\/files\/(.+)$/.exec(req.url ?? "");
    const bytes = file ? files.get(decodeURIComponent(file[1]!)) : undefined;
    if (!bytes) return void res.writeHead(404, cors()).end();
    res.writeHead(200, cors()).end(bytes);
  });
  await new Promise<void>((resolve) => http.listen(options.httpPort ?? 0, "127.0.0.1", resolve));
  httpOrigin = `http://127.0.0.1:${(http.address() as AddressInfo).port}`;

  return {
    origin,
    httpOrigin,
    caPem: tls.caPem,
    publicKeyBase64,
    requests,
    sign,
    publish(name, bytes, opts) {
      files.set(name, bytes);
      return sign(bytes, opts);
    },
    setManifest(target, manifest) {
      if (manifest) manifests.set(target, manifest);
      else manifests.delete(target);
    },
    holdManifest(target) {
      held.add(target);
    },
    async close() {
      server.closeAllConnections();
      http.closeAllConnections();
      await Promise.all([new Promise((r) => server.close(r)), new Promise((r) => http.close(r))]);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
