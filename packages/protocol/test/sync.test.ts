import { describe, expect, it } from "vitest";
import {
  encodeClientMessage,
  encodeServerMessage,
  parseClientMessage,
  parseServerMessage,
  ProtocolError,
  type ClientMessage,
  type ServerMessage,
} from "../src/index";

describe("sync messages", () => {
  it("writes fields in order and leaves absent optional fields out", () => {
    const cases: [ClientMessage | ServerMessage, string][] = [
      [{ t: "sub", doc: "s/root", since: 0 }, '{"t":"sub","doc":"s/root","since":0}'],
      [
        { requestId: "r", since: 3, doc: "d", t: "sub" },
        '{"t":"sub","doc":"d","since":3,"requestId":"r"}',
      ],
      [{ t: "push", doc: "d", payload: "AA==" }, '{"t":"push","doc":"d","payload":"AA=="}'],
      [
        { payload: "p", clock: 4, doc: "d", t: "snap" },
        '{"t":"snap","doc":"d","clock":4,"payload":"p"}',
      ],
      [
        { journal: { bytes: 9, count: 2 }, updates: ["a"], clock: 2, doc: "d", t: "sync" },
        '{"t":"sync","doc":"d","clock":2,"updates":["a"],"journal":{"count":2,"bytes":9}}',
      ],
      [{ t: "error", message: "account-full" }, '{"t":"error","message":"account-full"}'],
    ];
    for (const [message, wire] of cases) {
      const text =
        message.t === "sub" || message.t === "push" || message.t === "snap"
          ? encodeClientMessage(message as ClientMessage)
          : encodeServerMessage(message as ServerMessage);
      expect(text).toBe(wire);
    }
  });

  it("parses what it writes", () => {
    const ack: ServerMessage = { t: "ack", doc: "d", clock: 7, requestId: "x" };
    expect(parseServerMessage(encodeServerMessage(ack))).toEqual(ack);
    const push: ClientMessage = { t: "push", doc: "d", payload: "p" };
    expect(parseClientMessage(encodeClientMessage(push))).toEqual(push);
  });

  it("refuses anything outside the protocol", () => {
    const bad = [
      "not json",
      "[]",
      '{"t":"nope"}',
      '{"t":"sub","doc":"d"}',
      '{"t":"sub","doc":"d","since":-1}',
      '{"t":"sub","doc":"d","since":1.5}',
      '{"t":"sub","doc":"","since":0}',
      '{"t":"sub","doc":"d","since":0,"requestId":null}',
      '{"t":"push","doc":"d","payload":5}',
      '{"t":"snap","doc":"d","clock":1,"payload":"p","extra":1}',
    ];
    for (const text of bad) expect(() => parseClientMessage(text), text).toThrow(ProtocolError);
    expect(() => parseServerMessage('{"t":"sync","doc":"d","clock":1,"updates":[1]}')).toThrow(
      ProtocolError,
    );
    expect(() =>
      parseServerMessage('{"t":"sync","doc":"d","clock":1,"updates":[],"journal":{"count":1}}'),
    ).toThrow(ProtocolError);
    // A client message is no server message.
    expect(() => parseServerMessage('{"t":"sub","doc":"d","since":0}')).toThrow(ProtocolError);
  });

  it("refuses a deeply nested value with its own error, whatever field holds it", () => {
    const deep = "[".repeat(100_000) + "]".repeat(100_000);
    const cases = [
      `{"t":${deep}}`,
      `{"t":"sync","doc":${deep},"clock":1,"updates":[]}`,
      `{"t":"sync","doc":"d","clock":1,"updates":[${deep}]}`,
      `{"t":"error","message":{"a":${deep}}}`,
    ];
    for (const text of cases) {
      expect(() => parseServerMessage(text), text.slice(0, 40)).toThrow(ProtocolError);
      expect(() => parseClientMessage(text), text.slice(0, 40)).toThrow(ProtocolError);
    }
  });

  it("refuses to encode an invalid message", () => {
    expect(() => encodeClientMessage({ t: "sub", doc: "d", since: -2 })).toThrow(ProtocolError);
  });
});
