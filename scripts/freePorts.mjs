// Prints a port P such that P plus each offset given is free on loopback now, chosen below the
// system's range for outgoing connections where it can tell, so that no connection is handed one.
import { readFileSync } from "node:fs";
import { createServer } from "node:net";

const offsets = process.argv.slice(2).map(Number);
const span = Math.max(0, ...offsets);

function listens(port) {
  return new Promise((resolve) => {
    const server = createServer()
      .once("error", () => resolve(false))
      .listen(port, "127.0.0.1", () => server.close(() => resolve(true)));
  });
}

let low = 0;
try {
  low = Number(
    readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").trim().split(/\s+/)[0],
  );
} catch {
  // Not Linux: any free port, as the system gives it.
}
const floor = 10_000;
const ceiling = low - span - 1;
for (let attempt = 0; attempt < 200; attempt++) {
  const base =
    ceiling > floor
      ? floor + Math.floor(Math.random() * (ceiling - floor))
      : await new Promise((resolve) => {
          const s = createServer().listen(0, "127.0.0.1", () => {
            const { port } = s.address();
            s.close(() => resolve(port));
          });
        });
  if (base + span > 65_535) continue;
  const free = await Promise.all(offsets.map((offset) => listens(base + offset)));
  if (free.every(Boolean)) {
    console.log(base);
    process.exit(0);
  }
}
console.error("freePorts: no free set of ports found");
process.exit(1);
