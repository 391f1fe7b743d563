import { describe, expect, it } from "vitest";
import { ApiError, isNotConnectedError, NOT_CONNECTED_TEXT } from "./apiClient";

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
