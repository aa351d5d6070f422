import type { IncomingMessage, ServerResponse } from "node:http";

// Small helpers for the fake's HTTP answers: every answer and preflight carries CORS, so a page on
// another origin reads statuses and bodies as it would from the real services.

export const CORS_HEADERS: Record<string, string> = {
  "access-control-allow-origin": "*",
  "access-control-allow-methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
  "access-control-allow-headers": "authorization, content-type",
  "access-control-max-age": "600",
};

/** An answer with a status and a JSON body. */
export interface Answer {
  status: number;
  body?: unknown;
  /** A ready-made text body and its content type, in place of JSON. */
  text?: { type: string; content: string };
  /** Leave the CORS headers out (a server without accounts). */
  bare?: boolean;
}

/** A failure of the caller's making: the status and the error code of the body. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    readonly extra: Record<string, unknown> = {},
  ) {
    super(code);
  }
}

export function writeAnswer(res: ServerResponse, answer: Answer): void {
  const headers: Record<string, string> = answer.bare ? {} : { ...CORS_HEADERS };
  let content = "";
  if (answer.text) {
    headers["content-type"] = answer.text.type;
    content = answer.text.content;
  } else if (answer.body !== undefined) {
    headers["content-type"] = "application/json";
    content = JSON.stringify(answer.body);
  }
  res.writeHead(answer.status, headers);
  res.end(content);
}

/** The request body as parsed JSON; a body that is not a JSON object is a 400. */
export async function readJsonBody(
  req: IncomingMessage,
  limit = 32 * 1024 * 1024,
): Promise<Record<string, unknown>> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req as AsyncIterable<Buffer>) {
    size += chunk.length;
    if (size > limit) throw new HttpError(413, "too-large");
    chunks.push(chunk);
  }
  const text = Buffer.concat(chunks).toString("utf8");
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new HttpError(400, "invalid-request");
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new HttpError(400, "invalid-request");
  }
  return value as Record<string, unknown>;
}

/** The bearer token of a request, or null. */
export function bearerToken(req: IncomingMessage): string | null {
  const header = req.headers.authorization;
  const match = typeof header === "string" ? /^Bearer (.+)$/.exec(header) : null;
  return match ? match[1]! : null;
}

/** Raises a 400 unless every named field is a string. */
export function requireStrings(body: Record<string, unknown>, ...names: string[]): void {
  for (const name of names) {
    if (typeof body[name] !== "string")
      throw new HttpError(400, "invalid-request", { field: name });
  }
}
