import { describe, expect, it } from "vitest";
import { ApiError, isNotConnectedError, NOT_CONNECTED_TEXT } from "./apiClient";

describe("isNotConnectedError", () => {
  it.each([
    ["the backend's outage answer", new ApiError(500, { type: "TECHNICAL_ERROR", error: NOT_CONNECTED_TEXT }, NOT_CONNECTED_TEXT), true],
    ["the outage inside a wrapped error", new ApiError(500, { error: `failed to create kv bucket: ${NOT_CONNECTED_TEXT}` }, "x"), true],
    ["a plain-text outage answer", new ApiError(500, NOT_CONNECTED_TEXT, NOT_CONNECTED_TEXT), true],
    ["another server error", new ApiError(500, { error: "stream not found" }, "stream not found"), false],
    ["an empty failure", new ApiError(500, undefined, "request failed with status 500"), false],
    ["an error that is not the backend's", new Error(NOT_CONNECTED_TEXT), false],
  ])("%s", (_name, err, want) => {
    expect(isNotConnectedError(err)).toBe(want);
  });
});
