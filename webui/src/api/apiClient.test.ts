import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiClient, ApiError, isNotConnectedError, NOT_CONNECTED_TEXT } from "./apiClient";

describe("isNotConnectedError", () => {
  const technical = (error: string) => ({ type: "TECHNICAL_ERROR", error });
  it.each([
    ["the backend's outage answer", new ApiError(500, technical(NOT_CONNECTED_TEXT), NOT_CONNECTED_TEXT), true],
    [
      "the outage inside a wrapped error",
      new ApiError(500, technical(`failed to create kv bucket: ${NOT_CONNECTED_TEXT}`), "x"),
      true,
    ],
    ["a plain-text outage answer", new ApiError(500, NOT_CONNECTED_TEXT, NOT_CONNECTED_TEXT), true],
    ["a plain-text outage answer of its own status", new ApiError(503, `${NOT_CONNECTED_TEXT}\n`, "x"), true],
    ["another server error", new ApiError(500, technical("stream not found"), "stream not found"), false],
    [
      "a validation error that quotes the text as input",
      new ApiError(400, { type: "VALIDATION_ERROR", error: `name "${NOT_CONNECTED_TEXT}" is not valid` }, "x"),
      false,
    ],
    ["an error body without its type", new ApiError(500, { error: NOT_CONNECTED_TEXT }, NOT_CONNECTED_TEXT), false],
    ["a technical error whose text is not a text", new ApiError(500, { type: "TECHNICAL_ERROR", error: 1 }, "x"), false],
    ["an empty failure", new ApiError(500, undefined, "request failed with status 500"), false],
    ["only the message carries the text", new ApiError(500, technical("stream not found"), NOT_CONNECTED_TEXT), false],
    ["an error that is not the backend's", new Error(NOT_CONNECTED_TEXT), false],
  ])("%s", (_name, err, want) => {
    expect(isNotConnectedError(err)).toBe(want);
  });
});

describe("writes that outlive the page", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("go as keepalive requests while their bodies on the way stay within 64 KiB, ordinary ones beyond", async () => {
    const answers: Array<() => void> = [];
    const fetch = vi.fn((_url: string, _init: RequestInit) => new Promise<Response>((resolve) => answers.push(() => resolve(new Response("")))));
    vi.stubGlobal("fetch", fetch);
    const client = new ApiClient({ port: 1, token: "t" });
    const body = { value: "x".repeat(40 * 1024) };
    const keptAlive = () => fetch.mock.calls.map(([, init]) => init.keepalive);

    const first = client.put("/a", body, { keepalive: true });
    const second = client.put("/b", body, { keepalive: true });
    const small = client.put("/c", { value: "x" }, { keepalive: true });
    const plain = client.put("/d", { value: "x" });
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(4));
    expect(keptAlive()).toEqual([true, false, true, false]);
    expect(fetch.mock.calls[0][1].headers).toMatchObject({ Authorization: "Bearer t" });

    for (const answer of answers.splice(0)) answer();
    await Promise.all([first, second, small, plain]);
    const third = client.put("/e", body, { keepalive: true });
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(5));
    expect(keptAlive()[4]).toBe(true);
    answers.shift()!();
    await third;
  });
});
