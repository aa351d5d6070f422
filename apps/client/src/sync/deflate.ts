// Raw DEFLATE through the platform's streams. Engines differ at the edges: Chromium rejects bytes
// after the end of the stream, Node's inflater stops there and ignores them. One rule for both: a
// body inflates only when it ends exactly where its stream ends.

/**
 * The most a frame may inflate to: far above any real document's state, far below what a few
 * hundred kilobytes of crafted DEFLATE can become (a thousand times their size).
 */
export const MAX_INFLATED_BYTES = 64 * 1024 * 1024;

// The inflater turns each piece written into all of its output at once, whatever the reader has
// taken: pieces this small keep what waits unread to some sixteen megabytes.
const INFLATE_PIECE = 16_384;

async function pipe(
  bytes: Uint8Array,
  stream: CompressionStream | DecompressionStream,
  limit = Number.POSITIVE_INFINITY,
  piece = Number.POSITIVE_INFINITY,
): Promise<Uint8Array> {
  const writer = stream.writable.getWriter();
  // The writes settle with the read side; their failure is the reader's to report.
  void (async () => {
    for (let at = 0; at < bytes.length; at += piece)
      await writer.write(bytes.slice(at, Math.min(bytes.length, at + piece)));
    await writer.close();
  })().catch(() => {});
  const reader = stream.readable.getReader();
  const chunks: Uint8Array[] = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    length += value.length;
    if (length > limit) {
      await reader.cancel().catch(() => {});
      throw new Error(`inflates past ${limit} bytes`);
    }
    chunks.push(value);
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

const inflate = (bytes: Uint8Array, limit: number) =>
  pipe(bytes, new DecompressionStream("deflate-raw"), limit, INFLATE_PIECE);

// Whether this engine's inflater already refuses bytes after the end: then one pass is enough.
let refusesTrailing: Promise<boolean> | null = null;
function engineRefusesTrailing(): Promise<boolean> {
  // The empty stored final block, then one stray byte.
  refusesTrailing ??= inflate(new Uint8Array([0x03, 0x00, 0x00]), 1).then(
    () => false,
    () => true,
  );
  return refusesTrailing;
}

/**
 * Inflates a raw DEFLATE stream; rejects on damage, truncation, bytes after its end and output
 * past `limit` bytes.
 */
export async function inflateRaw(
  bytes: Uint8Array,
  limit = MAX_INFLATED_BYTES,
): Promise<Uint8Array> {
  const out = await inflate(bytes, limit);
  if (await engineRefusesTrailing()) return out;
  // A stream's final byte always holds part of its end code, so without it a whole stream is
  // truncated; when the shorter input still inflates, the last byte lay after the end.
  const shorter = await inflate(bytes.subarray(0, bytes.length - 1), limit).then(
    () => true,
    () => false,
  );
  if (shorter) throw new Error("bytes after the end of the DEFLATE stream");
  return out;
}
