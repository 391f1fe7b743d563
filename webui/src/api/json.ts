// The one JSON reader and writer of the backend's answers and requests. The
// server's 64-bit integers (limits, sequences, nanoseconds) may exceed what a
// number holds exactly (2^53 - 1): such integers are read as bigint, every
// other number as a number, and bigints are written back as their digits.
import { isInteger, parse as parseLossless, stringify as stringifyLossless } from "lossless-json";

// A number token or a string token of JSON text (strings are matched so that
// digits inside them are passed over).
const TOKEN = /"[^"\\]*(?:\\.[^"\\]*)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g;
// Fewer digits than this always fit a number exactly.
const LONG_DIGITS = /\d{16}/;
// The first character of the stand-in text of a big integer; JSON text can
// only hold it as this escape.
const MARK = "\u0000";
const MARK_ESCAPE = "\\u0000";

const isBigInteger = (token: string) => token.length >= 16 && isInteger(token) && !Number.isSafeInteger(Number(token));

// A number token as its value: a bigint for integers beyond a number's exact range.
const numberOfToken = (token: string): number | bigint => (isBigInteger(token) ? BigInt(token) : Number(token));

// JSON text with each big integer written as a marked string, or undefined when
// it holds none.
function markBigIntegers(text: string): string | undefined {
  let marked = "";
  let copied = 0;
  for (const m of text.matchAll(TOKEN)) {
    const token = m[0];
    if (token.charCodeAt(0) === 34 || !isBigInteger(token)) continue;
    marked += `${text.slice(copied, m.index)}"${MARK_ESCAPE}${token}"`;
    copied = m.index + token.length;
  }
  return copied === 0 ? undefined : marked + text.slice(copied);
}

// The value of JSON text, integers kept exactly. Throws a SyntaxError for text
// that is not JSON.
//
// The browser's parser does the work: big integers, rare and only found in
// texts with a run of 16 digits, are first turned into marked strings and
// back into bigints by a reviver. A text that already holds the mark's escape
// could be confused with them and goes through the library's slower parser.
export function parseJson(text: string): unknown {
  if (!LONG_DIGITS.test(text)) return JSON.parse(text);
  if (text.includes(MARK_ESCAPE)) {
    return parseLossless(text, null, { parseNumber: numberOfToken, onDuplicateKey: ({ newValue }) => newValue });
  }
  const marked = markBigIntegers(text);
  if (marked === undefined) return JSON.parse(text);
  return JSON.parse(marked, (_key, value: unknown) => (typeof value === "string" && value.startsWith(MARK) ? BigInt(value.slice(1)) : value));
}

// JSON text of a value as JSON.stringify writes it, with bigints as their digits.
export function stringifyJson(value: unknown, space?: number): string {
  return stringifyLossless(value, undefined, space) ?? "";
}
