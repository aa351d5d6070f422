// Raw DEFLATE through the platform's streams. Engines differ at the edges: Chromium rejects bytes
// after the end of the stream, Node's inflater stops there and ignores them. One rule for both: a
// body inflates only when it ends exactly where its stream ends.

async function pipe(
  bytes: Uint8Array,
  stream: CompressionStream | DecompressionStream,
): Promise<Uint8Array> {
  const writer = stream.writable.getWriter();
  // The write settles with the read side; its failure is the reader's to report.
  writer.write(bytes as Uint8Array<ArrayBuffer>).catch(() => {});
  writer.close().catch(() => {});
  const reader = stream.readable.getReader();
  const chunks: Uint8Array[] = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    length += value.length;
  }
  if (chunks.length === 1) return chunks[0]!;
  const out = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

/** Compresses with raw DEFLATE (no zlib or gzip wrapper). */
export function deflateRaw(bytes: Uint8Array): Promise<Uint8Array> {
  return pipe(bytes, new CompressionStream("deflate-raw"));
}

const inflate = (bytes: Uint8Array) => pipe(bytes, new DecompressionStream("deflate-raw"));

// Whether this engine's inflater already refuses bytes after the end: then one pass is enough.
let refusesTrailing: Promise<boolean> | null = null;
function engineRefusesTrailing(): Promise<boolean> {
  // The empty stored final block, then one stray byte.
  refusesTrailing ??= inflate(new Uint8Array([0x03, 0x00, 0x00])).then(
    () => false,
    () => true,
  );
  return refusesTrailing;
}

/** Inflates a raw DEFLATE stream; rejects on damage, truncation and bytes after its end. */
export async function inflateRaw(bytes: Uint8Array): Promise<Uint8Array> {
  const out = await inflate(bytes);
  if (await engineRefusesTrailing()) return out;
  // A stream's final byte always holds part of its end code, so without it a whole stream is
  // truncated; when the shorter input still inflates, the last byte lay after the end.
  const shorter = await inflate(bytes.subarray(0, bytes.length - 1)).then(
    () => true,
    () => false,
  );
  if (shorter) throw new Error("bytes after the end of the DEFLATE stream");
  return out;
}
