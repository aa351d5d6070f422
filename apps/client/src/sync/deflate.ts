// Raw DEFLATE through the platform's streams. Engines differ at the edges: Chromium rejects bytes
// after the end of the stream, Node's inflater stops there and ignores them. One rule for both: a
// body inflates only when it ends exactly where its stream ends.

async function pipe(bytes: Uint8Array, stream: CompressionStream | DecompressionStream) {
  const source = new Blob([bytes as Uint8Array<ArrayBuffer>]).stream();
  return new Uint8Array(await new Response(source.pipeThrough(stream)).arrayBuffer());
}

/** Compresses with raw DEFLATE (no zlib or gzip wrapper). */
export function deflateRaw(bytes: Uint8Array): Promise<Uint8Array> {
  return pipe(bytes, new CompressionStream("deflate-raw"));
}

/** Inflates a raw DEFLATE stream; rejects on damage, truncation and bytes after its end. */
export async function inflateRaw(bytes: Uint8Array): Promise<Uint8Array> {
  const out = await pipe(bytes, new DecompressionStream("deflate-raw"));
  // A stream's final byte always holds part of its end code, so without it a whole stream is
  // truncated; when the shorter input still inflates, the last byte lay after the end.
  const shorter = await pipe(
    bytes.subarray(0, bytes.length - 1),
    new DecompressionStream("deflate-raw"),
  ).then(
    () => true,
    () => false,
  );
  if (shorter) throw new Error("bytes after the end of the DEFLATE stream");
  return out;
}
