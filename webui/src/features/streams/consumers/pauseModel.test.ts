import { describe, expect, it } from "vitest";
import { anHourLater, bulkPauseUntil, consumerPauseUntil, defaultBulkPauseValues, DURATION_FORMAT_MESSAGE, pauseUnsupportedReason } from "./pauseModel";

const NOW = new Date(2030, 0, 2, 10, 0, 0, 500);
const base = defaultBulkPauseValues(NOW);

describe("bulk pause moment", () => {
  it("defaults to an hour from now, local, with .000 milliseconds", () => {
    expect(anHourLater(NOW)).toEqual({ date: "2030-01-02", time: "11:00:00.000" });
    expect(base.mode).toBe("until");
    expect(base.duration).toBe("1h");
  });

  it.each([
    ["30s", 30_000],
    ["2h30m", 9_000_000],
    ["1.5h", 5_400_000],
    ["500ms", 500],
  ])("a duration of %s starts at submission time", (duration, ms) => {
    expect(bulkPauseUntil({ ...base, mode: "duration", duration }, NOW)).toEqual({ ok: true, iso: new Date(NOW.getTime() + ms).toISOString() });
  });

  it.each([
    ["", "Duration is required"],
    ["1d", DURATION_FORMAT_MESSAGE],
    ["1h 30m", DURATION_FORMAT_MESSAGE],
    ["h", DURATION_FORMAT_MESSAGE],
  ])("refuses the duration %j", (duration, message) => {
    expect(bulkPauseUntil({ ...base, mode: "duration", duration }, NOW)).toEqual({ ok: false, errors: { duration: message } });
  });

  it("reads the date and time as local time", () => {
    expect(bulkPauseUntil({ ...base, date: "2030-01-03", time: "08:15:00.000" }, NOW)).toEqual({ ok: true, iso: new Date(2030, 0, 3, 8, 15).toISOString() });
  });

  it.each([
    [{ date: "2030-02-30" }, "Invalid date/time"],
    [{ date: "" }, "Invalid date/time"],
    [{ time: "25:00:00.000" }, "Invalid date/time"],
    [{ date: "2030-01-02", time: "09:00:00.000" }, "Pause until must be in the future"],
  ])("refuses %j", (fields, message) => {
    const r = bulkPauseUntil({ ...base, ...fields }, NOW);
    expect(r.ok).toBe(false);
    expect(!r.ok && r.errors.date).toBe(message);
  });
});

describe("single consumer pause moment", () => {
  it.each([
    [{ mode: "duration", duration: "2h45m" }, { ok: true, iso: new Date(NOW.getTime() + 9_900_000).toISOString() }],
    [{ mode: "duration", duration: " " }, { ok: false, errors: { duration: "Duration is required" } }],
    [{ mode: "duration", duration: "5 min" }, { ok: false, errors: { duration: "Invalid format. Examples: 30s, 5m, 1h, 2h30m" } }],
    [{ date: "", time: "" }, { ok: false, errors: { date: "Date is required", time: "Time is required" } }],
    [{ date: "2030-13-01" }, { ok: false, errors: { date: "Invalid date or time" } }],
    [{ date: "2030-01-01" }, { ok: false, errors: { date: "Date/time must be in the future" } }],
    [{ date: "2030-01-02", time: "12:30:00.000" }, { ok: true, iso: new Date(2030, 0, 2, 12, 30).toISOString() }],
  ] as const)("%j", (fields, result) => {
    expect(consumerPauseUntil({ ...base, ...fields }, NOW)).toEqual(result);
  });
});

describe("pausing on the connected server", () => {
  it.each([
    ["2.9.10", "Pausing and resuming consumers needs nats-server 2.11 or newer: the connected server is 2.9.10."],
    ["2.10.22", "Pausing and resuming consumers needs nats-server 2.11 or newer: the connected server is 2.10.22."],
    ["2.11.0", undefined],
    ["2.11.0-RC.1", undefined],
    ["2.12.1", undefined],
    ["3.0.0", undefined],
    ["1.99.99", "Pausing and resuming consumers needs nats-server 2.11 or newer: the connected server is 1.99.99."],
    ["", undefined],
    [undefined, undefined],
    ["unknown", undefined],
  ])("a server of version %j: %j", (version, want) => expect(pauseUnsupportedReason(version)).toBe(want));
});
