import { describe, expect, it } from "vitest";
import { ApiError, NOT_CONNECTED_TEXT } from "@/api/apiClient";
import { instanceFailureText, metadataText, nsText, sortedById, summarize, type InstanceStats } from "./model";

const instance = (id: string, version: string, endpoints: InstanceStats["endpoints"] = [], metadata = {}): InstanceStats => ({
  id,
  version,
  started: "",
  rtt: "",
  metadata,
  endpoints,
});

describe("micro-service figures", () => {
  it("counts instances, versions, requests and errors", () => {
    const s = summarize([
      instance("b", "1.0.0", [{ name: "e", subject: "s", num_requests: 3, num_errors: 1, average_processing_time: 2_000_000 }]),
      instance("a", "1.1.0", [{ name: "e", subject: "s", num_requests: 1, num_errors: 0, average_processing_time: 4_000_000 }]),
      instance("c", "1.0.0", [{ name: "e", subject: "s", num_requests: 0, average_processing_time: 99_000_000 }]),
    ]);
    expect(s).toEqual({ instances: 3, versions: 2, avgProcessing: `${(3).toLocaleString()} ms`, requests: 4, errors: 1 });
  });

  it("shows --- for processing times without requests", () => {
    expect(summarize([instance("a", "1", [{ name: "e", subject: "s", num_requests: 0 }])]).avgProcessing).toBe("---");
    expect(summarize([instance("a", "1", null)]).errors).toBe(0);
    expect(nsText(undefined)).toBe("---");
  });

  it("shows nanoseconds as milliseconds with two decimals", () => expect(nsText(1_234_567)).toBe("1.23 ms"));

  it("sorts instances by id and writes metadata compactly", () => {
    expect(sortedById([instance("b", "1"), instance("a", "1")]).map((i) => i.id)).toEqual(["a", "b"]);
    expect(metadataText({ k: "v" })).toBe('{"k":"v"}');
    expect(metadataText({})).toBe("");
  });

  it("tells a missing instance from a failure to ask for it", () => {
    const outage = new ApiError(500, { type: "TECHNICAL_ERROR", error: NOT_CONNECTED_TEXT }, NOT_CONNECTED_TEXT);
    expect(instanceFailureText(outage)).toBe(NOT_CONNECTED_TEXT);
    expect(instanceFailureText(new ApiError(404, undefined, "request failed with status 404"))).toBe("Microservice instance not found");
    expect(instanceFailureText(null)).toBe("Microservice instance not found");
  });
});
