// The one JSON reader and writer of the backend's answers, requests and socket
// frames. The server's 64-bit integers (limits, sequences, nanoseconds) may
// exceed what a number holds exactly (2^53 - 1): such integers are read as
// bigint, every other number as a number, and bigints are written back as
// their digits.
//
// The browser's own reader and writer do the work, synchronously (socket
// frames are read as they arrive) and in time linear in the text, whatever its
// strings hold:
// - Reading, a text with a big integer is scanned once. Outside its strings,
//   each big integer becomes the array ["\u0000<digits>"]: an array stands
//   wherever a number may and, like a number, never as a key, so the text is
//   JSON exactly when it was, and the browser's reader judges it. A string of
//   the text that begins with U+0000 as an array's first item gets one more
//   U+0000 in front, so that no array of the text can pass for a mark. A walk
//   over the value read turns marks into bigints and takes the added U+0000
//   off again.
// - Writing a value with a bigint, each bigint goes through the browser's
//   writer as the string "\u0000<digits>", and a string value that begins
//   with U+0000 with one more U+0000 in front; in the text written, a string
//   value that begins with U+0000 is then put back as digits or with that
//   U+0000 taken off. Keys are written as they are and told from values by
//   the colon after them.
// JSON text holds U+0000 only as the escape \u0000.

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COLON = 0x3a;
const OPEN_BRACKET = 0x5b;
const MINUS = 0x2d;
const ZERO = 0x30;
const NINE = 0x39;
const NUL = "\u0000";
const NUL_ESCAPE = "\\u0000";

// Integers written with fewer digits always fit a number exactly.
const BIG_DIGITS = 16;

const isDigit = (c: number) => c >= ZERO && c <= NINE;
// The characters a JSON number is written with: digits, - + . e E.
const isNumberChar = (c: number) => isDigit(c) || c === MINUS || c === 0x2b || c === 0x2e || c === 0x65 || c === 0x45;
const isWhitespace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

// Whether the text has a run of BIG_DIGITS digits. Any BIG_DIGITS positions in
// a row hold one of BIG_DIGITS - 1, 2 * BIG_DIGITS - 1, ...: only those are
// looked at, and the digits around them (fewer than BIG_DIGITS unless a run
// is found).
function hasBigDigitRun(text: string): boolean {
  for (let at = BIG_DIGITS - 1; at < text.length; at += BIG_DIGITS) {
    if (!isDigit(text.charCodeAt(at))) continue;
    let start = at;
    let end = at + 1;
    while (start > 0 && isDigit(text.charCodeAt(start - 1))) start--;
    while (isDigit(text.charCodeAt(end))) end++;
    if (end - start >= BIG_DIGITS) return true;
  }
  return false;
}

// The position of the quote that ends the string whose content starts at
// `from`; -1 when the string does not end. A quote ends it when an even number
// of backslashes stands before it.
function stringEnd(text: string, from: number): number {
  for (;;) {
    const quote = text.indexOf('"', from);
    if (quote < 0) return -1;
    let before = quote - 1;
    while (text.charCodeAt(before) === BACKSLASH) before--;
    if ((quote - 1 - before) % 2 === 0) return quote;
    from = quote + 1;
  }
}

// Whether text[start, end), a maximal run of number characters, is a JSON
// integer (no leading zero) beyond what a number holds exactly.
function isBigInteger(text: string, start: number, end: number): boolean {
  const first = text.charCodeAt(start) === MINUS ? start + 1 : start;
  if (end - first < BIG_DIGITS || text.charCodeAt(first) === ZERO) return false;
  for (let i = first; i < end; i++) if (!isDigit(text.charCodeAt(i))) return false;
  return !Number.isSafeInteger(Number(text.slice(start, end)));
}

// Whether the string whose quote is at `quote` is the first item of an array.
function isFirstItem(text: string, quote: number): boolean {
  let before = quote - 1;
  while (before >= 0 && isWhitespace(text.charCodeAt(before))) before--;
  return text.charCodeAt(before) === OPEN_BRACKET;
}

// Where a mark is added: pairs of positions, [start, end) of a big integer,
// or the start of a string's content and ESCAPE for a string to escape.
const ESCAPE = -1;

// The marks for the text, or undefined when it holds no big integer outside
// its strings (or a string that does not end: then it is no JSON anyway).
function findMarks(text: string): number[] | undefined {
  const marks: number[] = [];
  let bigIntegers = false;
  let i = 0;
  while (i < text.length) {
    const c = text.charCodeAt(i);
    if (c === QUOTE) {
      const end = stringEnd(text, i + 1);
      if (end < 0) return undefined;
      if (text.startsWith(NUL_ESCAPE, i + 1) && isFirstItem(text, i)) marks.push(i + 1, ESCAPE);
      i = end + 1;
    } else if (isDigit(c) || c === MINUS) {
      let end = i + 1;
      while (isNumberChar(text.charCodeAt(end))) end++;
      if (isBigInteger(text, i, end)) {
        marks.push(i, end);
        bigIntegers = true;
      }
      i = end;
    } else {
      i++;
    }
  }
  return bigIntegers ? marks : undefined;
}

function withMarks(text: string, marks: number[]): string {
  let marked = "";
  let copied = 0;
  for (let k = 0; k < marks.length; k += 2) {
    const at = marks[k];
    const end = marks[k + 1];
    marked += text.slice(copied, at);
    if (end === ESCAPE) {
      marked += NUL_ESCAPE;
      copied = at;
    } else {
      marked += `["${NUL_ESCAPE}${text.slice(at, end)}"]`;
      copied = end;
    }
  }
  return marked + text.slice(copied);
}

// An array or object read from JSON text, its items or members by key.
type Container = Record<string, unknown>;

// A container read from marked text as the user's: a mark as its bigint, an
// array whose first item was escaped with that item as it was. Answers the
// value to keep; `later` gets the containers to look into.
function unmarked(value: Container, later: Container[]): unknown {
  if (Array.isArray(value)) {
    const first: unknown = value[0];
    if (typeof first === "string" && first.charCodeAt(0) === 0) {
      if (first.charCodeAt(1) !== 0) return BigInt(first.slice(1));
      value[0] = first.slice(1);
    }
  }
  later.push(value);
  return value;
}

// The value read from marked text as the user's, walked without recursion
// (the browser reads deeper texts than a call stack holds).
function unmark(root: unknown): unknown {
  if (root === null || typeof root !== "object") return root;
  const later: Container[] = [];
  const result = unmarked(root as Container, later);
  const look = (node: Container, key: string | number) => {
    const value = node[key];
    if (value === null || typeof value !== "object") return;
    const kept = unmarked(value as Container, later);
    if (kept !== value) node[key] = kept;
  };
  for (let node = later.pop(); node !== undefined; node = later.pop()) {
    if (Array.isArray(node)) for (let i = 0; i < node.length; i++) look(node, i);
    else for (const key of Object.keys(node)) look(node, key);
  }
  return result;
}

// The value of JSON text, integers kept exactly. Throws the browser's
// SyntaxError for text that is not JSON.
export function parseJson(text: string): unknown {
  if (!hasBigDigitRun(text)) return JSON.parse(text);
  const marks = findMarks(text);
  if (marks === undefined) return JSON.parse(text);
  let value: unknown;
  try {
    value = JSON.parse(withMarks(text, marks));
  } catch (e) {
    // The marked text is JSON exactly when the text is: the browser's error
    // for the text itself names the right place.
    JSON.parse(text);
    throw e;
  }
  return unmark(value);
}

// Where a string in JSON.stringify's text begins with U+0000.
const MARKED_STRING = `"${NUL_ESCAPE}`;

// The text JSON.stringify wrote for marked values, as the user's values'. A
// quote that opens a string has no backslash before it (inside a string a
// quote is always written \"); a key has a colon after it.
function unmarkText(text: string): string {
  let unmarkedText = "";
  let copied = 0;
  for (let quote = text.indexOf(MARKED_STRING); quote >= 0; quote = text.indexOf(MARKED_STRING, quote + 1)) {
    if (text.charCodeAt(quote - 1) === BACKSLASH) continue;
    const end = stringEnd(text, quote + 1);
    if (text.charCodeAt(end + 1) === COLON) continue;
    const content = quote + MARKED_STRING.length;
    if (text.startsWith(NUL_ESCAPE, content)) {
      unmarkedText += text.slice(copied, quote + 1);
      copied = content;
    } else {
      unmarkedText += text.slice(copied, quote) + text.slice(content, end);
      copied = end + 1;
    }
  }
  return unmarkedText + text.slice(copied);
}

// A bigint as the string its mark is, a string value that begins with U+0000
// with one more in front; other values as they are.
function markedValue(_key: string, value: unknown): unknown {
  if (typeof value === "bigint") return NUL + value.toString();
  const text = typeof value === "string" ? value : value instanceof String ? value.valueOf() : undefined;
  return text !== undefined && text.charCodeAt(0) === 0 ? NUL + text : value;
}

// JSON text of a value as JSON.stringify writes it, with bigints as their
// digits. A value without bigints is written by the browser alone; it refuses
// a bigint with a TypeError, and only then is the value written marked.
export function stringifyJson(value: unknown, space?: number): string {
  try {
    return (JSON.stringify(value, undefined, space) as string | undefined) ?? "";
  } catch (e) {
    if (!(e instanceof TypeError)) throw e;
  }
  const text = JSON.stringify(value, markedValue, space) as string | undefined;
  return text === undefined ? "" : unmarkText(text);
}
