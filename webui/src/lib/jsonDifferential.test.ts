import { describe, expect, it } from "vitest";
import { parseJson, stringifyJson } from "./json";
import { pick, randomFrom, type Random } from "./seededRandom";

// The JSON reader and writer set against plain reference ones, written
// straight from the JSON grammar, over generated texts: runs of \u0000,
// escapes, big and small integers, fractions and exponents, keys that look
// like numbers or marks, whitespace, and broken variants of each text.

// A recursive-descent reader of JSON text: integers beyond 2^53 - 1 as
// bigints, every other number as a number.
function referenceRead(text: string): unknown {
  let at = 0;
  const fail = (): never => {
    throw new SyntaxError(`not JSON at ${at}`);
  };
  const space = () => {
    while (" \t\n\r".includes(text[at]) && at < text.length) at++;
  };
  const take = (pattern: RegExp): string => {
    pattern.lastIndex = at;
    const m = pattern.exec(text);
    if (!m) fail();
    at += m![0].length;
    return m![0];
  };
  // A string: no raw control character, only JSON's escapes.
  // eslint-disable-next-line no-control-regex
  const STRING = /"(?:[^"\\\u0000-\u001f]|\\["\\/bfnrt]|\\u[0-9a-fA-F]{4})*"/y;
  const NUMBER = /-?(?:0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/y;
  const LITERAL = /true|false|null/y;
  const value = (): unknown => {
    space();
    const c = text[at];
    if (c === "{") {
      at++;
      const object = {};
      space();
      if (text[at] === "}") {
        at++;
        return object;
      }
      for (;;) {
        space();
        const key = JSON.parse(take(STRING)) as string;
        space();
        if (text[at++] !== ":") fail();
        Object.defineProperty(object, key, { value: value(), writable: true, enumerable: true, configurable: true });
        space();
        const next = text[at++];
        if (next === "}") return object;
        if (next !== ",") fail();
      }
    }
    if (c === "[") {
      at++;
      const array: unknown[] = [];
      space();
      if (text[at] === "]") {
        at++;
        return array;
      }
      for (;;) {
        array.push(value());
        space();
        const next = text[at++];
        if (next === "]") return array;
        if (next !== ",") fail();
      }
    }
    if (c === '"') return JSON.parse(take(STRING));
    if (c === "-" || (c >= "0" && c <= "9")) {
      NUMBER.lastIndex = at;
      const m = NUMBER.exec(text);
      if (!m) fail();
      at += m![0].length;
      const n = Number(m![0]);
      return m![1] === undefined && m![2] === undefined && !Number.isSafeInteger(n) ? BigInt(m![0]) : n;
    }
    return JSON.parse(take(LITERAL));
  };
  const result = value();
  space();
  if (at !== text.length) fail();
  return result;
}

// JSON.stringify's text of a value, bigints as their digits.
function referenceWrite(value: unknown, indent: string, depth = ""): string {
  const inner = depth + indent;
  const items = (parts: string[], open: string, close: string) =>
    parts.length === 0 ? open + close : indent ? `${open}\n${inner}${parts.join(`,\n${inner}`)}\n${depth}${close}` : open + parts.join(",") + close;
  if (typeof value === "bigint") return value.toString();
  if (Array.isArray(value)) return items(value.map((v) => referenceWrite(v, indent, inner)), "[", "]");
  if (value !== null && typeof value === "object") {
    const entries = Object.entries(value).map(([k, v]) => `${JSON.stringify(k)}:${indent ? " " : ""}${referenceWrite(v, indent, inner)}`);
    return items(entries, "{", "}");
  }
  return JSON.stringify(value);
}

// A value in a form that tells every difference toEqual may pass over: key
// order, -0, bigint against number.
function shape(value: unknown): string {
  if (typeof value === "bigint") return `${value}n`;
  if (Object.is(value, -0)) return "-0";
  if (Array.isArray(value)) return `[${value.map(shape).join(",")}]`;
  if (value !== null && typeof value === "object") {
    return `{${Object.entries(value).map(([k, v]) => `${JSON.stringify(k)}:${shape(v)}`).join(",")}}`;
  }
  return JSON.stringify(value);
}

const times = (random: Random, most: number, make: () => string) => Array.from({ length: Math.floor(random() * (most + 1)) }, make);

const BIG_INTEGERS = ["9007199254740992", "9007199254740993", "-9007199254740993", "18446744073709551615", "-9223372036854775808", "12345678901234567890", "100000000000000000000000"];
const SMALL_INTEGERS = ["0", "-0", "7", "-1", "9007199254740991", "-9007199254740991", "1234567890123456"];
const OTHER_NUMBERS = ["1.5", "-0.25", "12345678901234567.5", "12345678901234567890.0", "1e3", "2.5E-3", "12345678901234567890e0", "1E+21", "-12345678901234567890e-2"];
const STRING_PIECES = ["a", "é", "9", "12345678901234567890", "\\u0000", "\\\\", '\\"', "\\\\u0000", "\\n", "\\u00e9", "\\ud83d\\ude00", "\\/", ":", ",", "[", "{"];
const SPACES = ["", "", "", " ", "\n  ", "\t", "\r\n"];

function stringText(random: Random): string {
  const nulRun = random() < 0.3 ? "\\u0000".repeat(1 + Math.floor(random() * 4)) : "";
  return `"${nulRun}${times(random, 4, () => pick(random, STRING_PIECES)).join("")}"`;
}

function keyText(random: Random): string {
  return random() < 0.4 ? pick(random, ['"12345678901234567890"', '"-9007199254740993"', '"__proto__"', '"a"', '"\\u00001"', '"\\u0000\\u00002"']) : stringText(random);
}

function valueText(random: Random, depth: number): string {
  const s = () => pick(random, SPACES);
  const kind = depth > 3 ? Math.floor(random() * 4) : Math.floor(random() * 6);
  switch (kind) {
    case 0:
      return pick(random, random() < 0.6 ? BIG_INTEGERS : SMALL_INTEGERS);
    case 1:
      return random() < 0.5 ? pick(random, OTHER_NUMBERS) : pick(random, ["true", "false", "null"]);
    case 2:
    case 3:
      return stringText(random);
    case 4:
      return `[${s()}${times(random, 4, () => valueText(random, depth + 1)).join(`${s()},${s()}`)}${s()}]`;
    default:
      return `{${s()}${times(random, 4, () => `${keyText(random)}${s()}:${s()}${valueText(random, depth + 1)}`).join(`${s()},${s()}`)}${s()}}`;
  }
}

// Variants of a text, most of them not JSON: a big integer with a leading
// zero or as a key, a character left out, put in or doubled, a cut.
function brokenVariants(random: Random, text: string): string[] {
  const at = Math.floor(random() * text.length);
  const big = /-?[1-9]\d{15,}/.exec(text);
  const variants = [
    text.slice(0, at) + text.slice(at + 1),
    text.slice(0, at) + pick(random, ['"', "\\", ",", "[", "]", "{", "}", ":", "0", "-", "e", ".", " "]) + text.slice(at),
    text.slice(0, at),
    `[${text} 12345678901234567890]`,
    `{12345678901234567890:${text}}`,
  ];
  if (big) {
    const [digits] = big;
    const sign = digits.startsWith("-") ? "-" : "";
    variants.push(text.replace(digits, `${sign}0${digits.slice(sign.length)}`), text.replace(digits, `${digits}.`), text.replace(digits, `-${digits}`));
  }
  return variants;
}

const read = (reader: (text: string) => unknown, text: string): { value: string } | { error: string } => {
  try {
    return { value: shape(reader(text)) };
  } catch (e) {
    return { error: e instanceof SyntaxError ? e.message : `not a SyntaxError: ${String(e)}` };
  }
};

// The reader judges a text as the reference does and, for a text that is not
// JSON, throws the browser's own error.
function expectReadAsReference(text: string) {
  const reference = read(referenceRead, text);
  const browser = read(JSON.parse, text);
  // The reference judges the texts as the browser does.
  expect("error" in reference, text).toBe("error" in browser);
  expect(read(parseJson, text), text).toEqual("error" in browser ? browser : reference);
}

describe("the JSON reader against a reference reader", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("reads generated texts and their broken variants alike (seed %i)", (seed) => {
    const random = randomFrom(seed);
    for (let i = 0; i < 400; i++) {
      const text = `${pick(random, SPACES)}${valueText(random, 0)}${pick(random, SPACES)}`;
      expectReadAsReference(text);
      for (const variant of brokenVariants(random, text)) expectReadAsReference(variant);
    }
  });

  it.each([
    "[012345678901234567890]",
    "{12345678901234567890:1}",
    "-012345678901234567890",
    "[12345678901234567890 1]",
    "[1 12345678901234567890]",
    '["a" 12345678901234567890]',
    "[12345678901234567890.]",
    "[--12345678901234567890]",
    "[+12345678901234567890]",
    "[12345678901234567890",
    '["\\u0000", 12345678901234567890',
    '{"a":12345678901234567890,}',
    '["\\u0000\\u0000x",12345678901234567890,"unended]',
    '[ "\\u0000x" 12345678901234567890 ]',
  ])("refuses %s as the browser does", (text) => {
    expectReadAsReference(text);
  });
});

describe("the JSON writer against a reference writer", () => {
  it.each([1, 2, 3, 4])("writes the values of generated texts alike and reads them back (seed %i)", (seed) => {
    const random = randomFrom(100 + seed);
    for (let i = 0; i < 400; i++) {
      const value = referenceRead(valueText(random, 0));
      for (const space of [undefined, 2]) {
        const text = stringifyJson(value, space);
        expect(text).toBe(referenceWrite(value, space ? " ".repeat(space) : ""));
        expect(shape(parseJson(text))).toBe(shape(referenceRead(text)));
      }
    }
  });
});
