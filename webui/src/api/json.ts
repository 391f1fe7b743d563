// The one JSON reader and writer of the backend's answers and requests. The
// server's 64-bit integers (limits, sequences, nanoseconds) may exceed what a
// number holds exactly (2^53 - 1): such integers are read as bigint, every
// other number as a number, and bigints are written back as their digits.
//
// The browser's own parser and writer do the work, so that the first screen
// loads no JSON library: a big integer travels through them as a string of
// digits behind a mark, a run of U+0000 characters longer than any run of them
// in the text or value at hand, so that no string of the user's can be taken
// for one. JSON text holds U+0000 only as the escape \u0000.

// A number token or a string token of JSON text (strings are matched so that
// digits inside them are passed over).
const TOKEN = /"[^"\\]*(?:\\.[^"\\]*)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g;
// Fewer digits than this always fit a number exactly.
const LONG_DIGITS = /\d{16}/;
const INTEGER = /^-?\d+$/;
const NUL_ESCAPE = "\\u0000";
const NUL_ESCAPE_RUNS = /(?:\\u0000)+/g;

const isBigInteger = (token: string) => token.length >= 16 && INTEGER.test(token) && !Number.isSafeInteger(Number(token));

// The mark for JSON text: one U+0000 more than the longest run of \u0000
// escapes in it (counted generously: an escaped backslash before "u0000"
// counts too).
function markLength(text: string): number {
  let longest = 0;
  if (text.includes(NUL_ESCAPE)) {
    for (const m of text.matchAll(NUL_ESCAPE_RUNS)) longest = Math.max(longest, m[0].length / NUL_ESCAPE.length);
  }
  return longest + 1;
}

// JSON text with each big integer written as a marked string, or undefined when
// it holds none.
function markBigIntegers(text: string, markEscapes: string): string | undefined {
  let marked = "";
  let copied = 0;
  for (const m of text.matchAll(TOKEN)) {
    const token = m[0];
    if (token.charCodeAt(0) === 34 || !isBigInteger(token)) continue;
    marked += `${text.slice(copied, m.index)}"${markEscapes}${token}"`;
    copied = m.index + token.length;
  }
  return copied === 0 ? undefined : marked + text.slice(copied);
}

// The value of JSON text, integers kept exactly. Throws a SyntaxError for text
// that is not JSON. Big integers, rare and only found in texts with a run of
// 16 digits, are turned into marked strings and back into bigints by a reviver.
export function parseJson(text: string): unknown {
  if (!LONG_DIGITS.test(text)) return JSON.parse(text);
  const length = markLength(text);
  const marked = markBigIntegers(text, NUL_ESCAPE.repeat(length));
  if (marked === undefined) return JSON.parse(text);
  const mark = "\u0000".repeat(length);
  return JSON.parse(marked, (_key, value: unknown) => (typeof value === "string" && value.startsWith(mark) ? BigInt(value.slice(length)) : value));
}

// JSON text of a value as JSON.stringify writes it, with bigints as their digits.
export function stringifyJson(value: unknown, space?: number): string {
  let holdsBigInt = false;
  const plain = JSON.stringify(value, (_key, v: unknown) => (typeof v === "bigint" ? ((holdsBigInt = true), "") : v), space) as string | undefined;
  if (!holdsBigInt) return plain ?? "";
  // The value's strings, bigints left out, set the mark's length.
  const length = markLength(plain!);
  const mark = "\u0000".repeat(length);
  const marked = JSON.stringify(value, (_key, v: unknown) => (typeof v === "bigint" ? mark + v.toString() : v), space);
  return marked.replace(new RegExp(`"(?:\\\\u0000){${length}}(-?\\d+)"`, "g"), "$1");
}
