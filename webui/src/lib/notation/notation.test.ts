import { describe, expect, it } from "vitest";
import { formatNumber } from "@/lib/locale";
import { formatByteSize, formatBytes, parseByteSize } from "./byteSize";
import { combineDateAndTime, eraseTimeDigit, formatDateTime, timeOfDayError, typeTimeDigit } from "./dateTime";
import { durationToNanos, formatDurationForDisplay, roundedDurationText, formatDurationForField, isDurationAtLeast, isValidDuration, parseDurationMs } from "./duration";
import { durationWords, relativeTimeText } from "./relativeTime";

describe("byte-size notation", () => {
  it.each([
    ["1.5GiB", 1610612736],
    ["100MB", 100_000_000],
    ["2 TB", 2e12],
    ["512kib", 524288],
    ["1PiB", 2 ** 50],
    ["0.5B", 1],
    ["9007199254740993B", 9007199254740993n],
    ["9.007199254740993PB", 9007199254740993n],
    ["9223372036854775807B", 9223372036854775807n],
  ])("reads %s as %d bytes", (text, bytes) => {
    expect(parseByteSize(text)).toEqual({ ok: true, bytes });
  });

  it.each([
    ["100", 'Invalid size format. Use formats like "100MB", "1.5GiB", "2TB"'],
    ["", 'Invalid size format. Use formats like "100MB", "1.5GiB", "2TB"'],
    ["-5MB", "Size must be positive"],
    ["5XB", 'Invalid unit "XB". Valid units are: B, KB, MB, GB, TB, PB, KIB, MIB, GIB, TIB, PIB'],
    ["9223372036854775808B", "Size too large"],
    ["9300PB", "Size too large"],
  ])("refuses %j", (text, error) => {
    expect(parseByteSize(text)).toEqual({ ok: false, error });
  });

  it("accepts empty text when empties are allowed, and the decimal comma of such a locale", () => {
    expect(parseByteSize(" ", { allowEmpty: true })).toEqual({ ok: true, bytes: 0 });
    expect(parseByteSize("1,5GiB", { locale: "de-DE" })).toEqual({ ok: true, bytes: 1610612736 });
  });

  it.each([
    [0, "0B"],
    [1610612736, "1.5GiB"],
    [1048576, "1MiB"],
    [1000000, "1MB"],
    [1_500_000_000, "1.5GB"],
    [100_000_000, "100MB"],
    [2e12, "2TB"],
    [1500, "1.5KB"],
    [512, "512B"],
    [1024, "1KiB"],
    [1_503_238_554, "1.4GiB"],
    [1_503_238_555, "1.503238555GB"],
    [1_048_577, "1.048577MB"],
    [Number.MAX_SAFE_INTEGER, "9.007199254740991PB"],
    [9007199254740993n, "9.007199254740993PB"],
    [2n ** 60n, "1024PiB"],
  ])("writes %d as %s", (bytes, text) => {
    expect(formatByteSize(bytes, "en-US")).toBe(text);
  });

  it.each([1, 999, 1000, 1023, 1_000_000, 1_048_576, 1_500_000_000, 1_503_238_554, 104_857_600, 123_456_789_012, 2 ** 50 + 1, Number.MAX_SAFE_INTEGER, 9007199254740993n, 9223372036854775807n])(
    "writes %d as text that reads back as the same count",
    (bytes) => {
      for (const locale of ["en-US", "de-DE"]) expect(parseByteSize(formatByteSize(bytes, locale), { locale })).toEqual({ ok: true, bytes });
    },
  );

  it.each([
    [1048576, 1, "1.0 MB"],
    [1048576, undefined, "1.05 MB"],
    [0, undefined, "0 B"],
    [1234, 2, "1.23 kB"],
    [44, 1, "44 B"],
    [0, 1, "0 B"],
    [69, undefined, "69 B"],
    [1048576, { atMost: 1 }, "1 MB"],
    [1_550_000, { atMost: 1 }, "1.6 MB"],
    [999_960, undefined, "1 MB"],
    [999_960, 1, "1.0 MB"],
    [9007199254740993n, 2, "9.01 PB"],
    [-9223372036854775808n, 2, "-9.22 EB"],
  ])("displays %s with %j digits as %s", (bytes, digits, text) => {
    expect(formatBytes(bytes, digits, "en-US")).toBe(text);
  });
});

describe("number display", () => {
  it.each([
    [1234, "1,234"],
    [9007199254740993n, "9,007,199,254,740,993"],
    [18446744073709551615n, "18,446,744,073,709,551,615"],
    [-9223372036854775808n, "-9,223,372,036,854,775,808"],
  ])("writes %s as %s", (n, text) => {
    expect(formatNumber(n)).toBe(text);
  });
});

describe("duration notation", () => {
  it.each([
    ["1h30m", 5_400_000_000_000],
    ["-1ns", -1],
    ["250us", 250_000],
    ["250µs", 250_000],
    ["250μs", 250_000],
    ["1.5s", 1_500_000_000],
    ["0.5ns", 1],
    ["1.0000000001s", 1_000_000_000],
    ["8760h1ns", 31536000000000001n],
    ["2501h59m59s254ms740µs993ns", 9007199254740993n],
    ["2562047h47m16s854ms775µs807ns", 9223372036854775807n],
    ["", undefined],
    ["1H", undefined],
  ])("reads %j as %s ns", (text, ns) => {
    expect(durationToNanos(text)).toBe(ns);
  });

  it.each([
    ["", "Duration cannot be empty"],
    ["1H", "Unsupported duration unit: H"],
    ["abc", "No valid duration components found"],
    ["1h 30m", "Invalid duration format"],
  ])("refuses %j with %s", (text, error) => {
    expect(parseDurationMs(text)).toEqual({ ok: false, error });
  });

  it("tells valid texts and minimums", () => {
    expect([" -1ns ", "", "3m10s18ms"].every(isValidDuration)).toBe(true);
    expect(["1H", "10", "1d"].some(isValidDuration)).toBe(false);
    expect(isDurationAtLeast("-1ns", 1000)).toBe(true);
    expect(isDurationAtLeast("1s", 1000)).toBe(true);
    expect(isDurationAtLeast("999ms", 1000)).toBe(false);
    expect(isDurationAtLeast("x", 0)).toBe(false);
  });

  it.each([
    [undefined, "0s", "---"],
    [-1, "-1ns", "Unlimited"],
    [0, "0s", "Disabled"],
    [5_400_000_000_000, "1h30m", "1h30m"],
    [120_500_000_000, "2m500ms", "2m500ms"],
    [1_000_250_000, "1s250µs", "1s250µs"],
    [31536000000000001n, "8760h1ns", "8760h1ns"],
  ])("formats %s ns as %s in fields and %s in views", (ns, field, view) => {
    expect(formatDurationForField(ns)).toBe(field);
    expect(formatDurationForDisplay(ns)).toBe(view);
  });

  it("shortens and adds days for views", () => {
    const ns = (26 * 3600 + 61) * 1e9 + 5000;
    expect(formatDurationForDisplay(ns, { days: true })).toBe("1d2h1m1s5µs");
    expect(formatDurationForDisplay(ns, { days: true, short: true })).toBe("1d2h");
    expect(formatDurationForDisplay(5000, { short: true })).toBe("5µs");
    expect(formatDurationForDisplay(31536000000000001n, { days: true })).toBe("365d1ns");
  });
});

describe("measured time", () => {
  it.each([
    ["116.893568ms", "117ms"],
    ["1.5s", "1.5s"],
    ["2.345678s", "2.35s"],
    ["1m2.5s", "62.5s"],
    ["850µs", "850µs"],
    ["whenever", "whenever"],
  ])("%s reads %s", (text, shown) => expect(roundedDurationText(text)).toBe(shown));
});

describe("relative time", () => {
  const base = new Date("2026-01-01T00:00:00Z");
  it.each([
    [-90_000, {}, "1 minute, 30 seconds ago"],
    [7_200_000, { hidePrefixSuffix: true }, "2 hours"],
    [7_200_000, {}, "in 2 hours"],
    [-1_500, { decimals: 1 }, "1.5 seconds ago"],
    [0, {}, "0 seconds ago"],
  ])("%d ms reads %j → %s", (offset, opts, text) => {
    expect(relativeTimeText(base.getTime() + offset, { base, ...opts })).toBe(text);
  });

  it("names every non-zero unit from the largest", () => {
    expect(durationWords(8 * 86_400 + 3600 + 1)).toBe("1 week, 1 day, 1 hour, 1 second");
    expect(durationWords(65.4)).toBe("1 minute, 5 seconds");
  });
});

describe("date and time display", () => {
  it("makes one format per locale however many times are shown", () => {
    const Real = Intl.DateTimeFormat;
    const made: unknown[] = [];
    Intl.DateTimeFormat = new Proxy(Real, {
      construct(target, args: ConstructorParameters<typeof Intl.DateTimeFormat>) {
        made.push(args[0]);
        return Reflect.construct(target, args);
      },
    });
    try {
      const texts = Array.from({ length: 50 }, (_, i) => formatDateTime(Date.UTC(2024, 0, 2, 3, 4, 5, i), { precise: i % 2 === 0, locale: "en-GB" }));
      formatDateTime(Date.UTC(2024, 0, 2), { locale: "de-DE" });
      expect(made.filter((locale) => locale === "en-GB").length).toBeLessThanOrEqual(1);
      expect(texts[1]).toBe(new Real("en-GB", { dateStyle: "medium", timeStyle: "long", hourCycle: "h23" }).format(Date.UTC(2024, 0, 2, 3, 4, 5, 1)));
      expect(texts[0]).toMatch(/^2 Jan 2024, \d{2}:04:05\.000 \S+$/);
    } finally {
      Intl.DateTimeFormat = Real;
    }
  });
});

describe("time-of-day field", () => {
  it("refuses a digit that would leave the range and skips separators", () => {
    expect(typeTimeDigit("00:00:00.000", 0, "9")).toBeNull();
    expect(typeTimeDigit("00:00:00.000", 0, "2")).toEqual({ text: "20:00:00.000", caret: 1 });
    expect(typeTimeDigit("20:00:00.000", 2, "5")).toEqual({ text: "20:50:00.000", caret: 4 });
    expect(typeTimeDigit("20:00:00.000", 12, "5")).toBeNull();
    expect(eraseTimeDigit("12:34:56.789", 3)).toEqual({ text: "10:34:56.789", caret: 1 });
  });

  it.each([
    ["", undefined],
    ["12:00:00.000", undefined],
    ["24:00:00.000", "Invalid time values"],
    ["12:00", "Time must be in HH:MM:SS.mmm format"],
  ])("validates %j", (text, error) => {
    expect(timeOfDayError(text)).toBe(error);
  });

  it("combines a local date and time into a UTC timestamp", () => {
    const iso = combineDateAndTime("2026-03-04", "05:06:07.089")!;
    const d = new Date(iso);
    expect([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds()]).toEqual([2026, 2, 4, 5, 6, 7, 89]);
    expect(iso.endsWith("Z")).toBe(true);
  });
});
