import { startFakeServices } from "./server";

// By hand: `npm run -w tools/fake-services start -- --port 8787`. Stops on Ctrl+C.

function option(name: string, fallback: string): string {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 && process.argv[at + 1] !== undefined ? process.argv[at + 1]! : fallback;
}

const port = Number(option("port", "8787"));
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`not a port: ${option("port", "")}`);
  process.exit(2);
}
const fake = await startFakeServices({ port, host: option("host", "127.0.0.1"), verbose: true });
console.log(`fake services on ${fake.origin}`);
console.log(
  `sync address for Settings: ${fake.syncUrl} (any token; each token is its own space of documents)`,
);
const stop = () => void fake.close().then(() => process.exit(0));
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
