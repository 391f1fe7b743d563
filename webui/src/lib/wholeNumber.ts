// The server's whole numbers (64-bit limits, sequences, nanoseconds). A value
// a number holds exactly is a number; a value beyond 2^53 - 1 is a bigint, so
// that no digit is lost on its way from the server to the page and back. The
// JSON reader (lib/json.ts) gives values in this form.
export type WholeNumber = number | bigint;

export const INT64_MAX = 2n ** 63n - 1n;
export const UINT64_MAX = 2n ** 64n - 1n;

const MAX_SAFE = BigInt(Number.MAX_SAFE_INTEGER);
const MIN_SAFE = BigInt(Number.MIN_SAFE_INTEGER);

// A bigint in the one form of its value: a number when it fits exactly.
export function wholeNumber(n: bigint): WholeNumber {
  return n >= MIN_SAFE && n <= MAX_SAFE ? Number(n) : n;
}

export const isWholeNumber = (v: unknown): v is WholeNumber => typeof v === "bigint" || (typeof v === "number" && Number.isInteger(v));

// The exact value of decimal digits with an optional leading minus; undefined
// for any other text.
export function parseWholeNumber(text: string): WholeNumber | undefined {
  const t = text.trim();
  if (!/^-?\d+$/.test(t)) return undefined;
  return wholeNumber(BigInt(t));
}

// Exact sums and products of whole numbers.
export const addWhole = (a: WholeNumber, b: WholeNumber): WholeNumber => wholeNumber(BigInt(a) + BigInt(b));
export const multiplyWhole = (a: WholeNumber, b: WholeNumber): WholeNumber => wholeNumber(BigInt(a) * BigInt(b));

// A whole number for arithmetic that need not be exact (rates, shares, sizes
// in units): a bigint becomes the nearest number.
export const approximate = (n: WholeNumber): number => Number(n);
