import { describe, expect, it } from "vitest";
import { parseJson, stringifyJson } from "./json";

const MIB = 1 << 20;

describe("reading JSON", () => {
  it.each([
    ["a limit above 2^53", '{"max_msgs":9007199254740993}', { max_msgs: 9007199254740993n }],
    ["2^53 itself, which a number cannot tell from 2^53 + 1", "[9007199254740992]", [9007199254740992n]],
    ["the largest unsigned 64-bit sequence", "[18446744073709551615]", [18446744073709551615n]],
    ["the smallest signed 64-bit number", "[-9223372036854775808]", [-9223372036854775808n]],
    ["numbers that fit, as numbers", '[9007199254740991,-1,0,1.5,1e3,2.5E-3]', [9007199254740991, -1, 0, 1.5, 1000, 0.0025]],
    ["long fractions and exponents, as numbers", "[12345678901234567.5,1.5e25]", [Number("12345678901234567.5"), 1.5e25]],
    ["digits inside strings, untouched", '{"data_str":"9007199254740993","k":"a \\"99999999999999999999\\" b"}', { data_str: "9007199254740993", k: 'a "99999999999999999999" b' }],
    ["a big integer after a string with escapes", '["\\\\",18446744073709551615,"\\"x"]', ["\\", 18446744073709551615n, '"x']],
    ["nested values", '{"a":[{"b":{"c":9223372036854775807}}],"d":null,"e":true}', { a: [{ b: { c: 9223372036854775807n } }], d: null, e: true }],
    ["a big integer as the whole text", "-12345678901234567890", -12345678901234567890n],
    ["arrays that look like marked integers", '[["\\u000012345678901234567890"],[ "\\u0000\\u00001" ,2],9007199254740993]', [["\u000012345678901234567890"], ["\u0000\u00001", 2], 9007199254740993n]],
    ["a text that holds U+0000", '{"s":"\\u0000123","n":9007199254740993}', { s: "\u0000123", n: 9007199254740993n }],
    ["strings that hold runs of U+0000 and digits", '["\\u0000\\u00001",{"\\u0000\\u00002":"\\\\u00003"},9007199254740993]', ["\u0000\u00001", { "\u0000\u00002": "\\u00003" }, 9007199254740993n]],
    ["a duplicate key in such a text: the last wins", '{"s":"\\u0000","a":1,"a":9007199254740993}', { s: "\u0000", a: 9007199254740993n }],
    ["a duplicate key: the last wins", '{"a":9007199254740993,"a":2}', { a: 2 }],
  ])("keeps %s", (_name, text, value) => {
    expect(parseJson(text)).toEqual(value);
  });

  it("reads a big integer under the key __proto__ as the object's own value", () => {
    const value = parseJson('{"__proto__":9007199254740993}') as object;
    expect(Object.getOwnPropertyDescriptor(value, "__proto__")?.value).toBe(9007199254740993n);
    expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
  });

  it("reads a big integer nested deeper than a call stack reaches", () => {
    const depth = 100_000;
    let value: unknown = parseJson(`${"[".repeat(depth)}9007199254740993${"]".repeat(depth)}`);
    for (let i = 0; i < depth; i++) value = (value as unknown[])[0];
    expect(value).toBe(9007199254740993n);
  });

  it("reads a long run of \\u0000 beside many big integers", () => {
    const sequences = Array.from({ length: 200 }, (_, i) => 9007199254740993n + BigInt(i));
    const text = `{"data":"${"\\u0000".repeat(MIB)}","sequences":[${sequences.join(",")}]}`;
    expect(parseJson(text)).toEqual({ data: "\u0000".repeat(MIB), sequences });
  });

  it.each(["", "{", "[1,]", "9007199254740993 x", '{"a":"\\u0000",}'])("refuses %j as the browser's reader does", (text) => {
    expect(() => parseJson(text)).toThrow(SyntaxError);
  });

});

describe("writing JSON", () => {
  it("writes bigints as their digits and everything else as the browser does", () => {
    const value = { max_msgs: 9007199254740993n, min: -9223372036854775808n, n: 1.5, s: "x\u0000", skip: undefined, list: [undefined, NaN], nested: { a: [1n] } };
    expect(stringifyJson(value)).toBe('{"max_msgs":9007199254740993,"min":-9223372036854775808,"n":1.5,"s":"x\\u0000","list":[null,null],"nested":{"a":[1]}}');
    expect(stringifyJson({ a: [1, { b: 2 }] }, 2)).toBe(JSON.stringify({ a: [1, { b: 2 }] }, null, 2));
    expect(stringifyJson({ max_msgs: 9007199254740993n }, 2)).toBe('{\n  "max_msgs": 9007199254740993\n}');
  });

  it("leaves strings that look like marked bigints as strings", () => {
    const value = { "\u0000\u00001": "\u00002", s: "\u0000\u00003", t: "\\u00004", n: -5n, list: [6n, "\u00007"] };
    expect(stringifyJson(value)).toBe('{"\\u0000\\u00001":"\\u00002","s":"\\u0000\\u00003","t":"\\\\u00004","n":-5,"list":[6,"\\u00007"]}');
    expect(parseJson(stringifyJson({ ...value, big: 18446744073709551615n }))).toEqual({ ...value, n: -5, list: [6, "\u00007"], big: 18446744073709551615n });
  });

  it("writes what toJSON answers and String objects as the browser does", () => {
    const value = { s: new String("\u00001"), n: 1n, viaToJSON: { toJSON: () => 5n }, when: new Date(0) };
    expect(stringifyJson(value)).toBe('{"s":"\\u00001","n":1,"viaToJSON":5,"when":"1970-01-01T00:00:00.000Z"}');
  });

  it("writes a long run of U+0000 beside many bigints", () => {
    const sequences = Array.from({ length: 200 }, (_, i) => 9007199254740993n + BigInt(i));
    expect(stringifyJson({ data: "\u0000".repeat(MIB), sequences })).toBe(`{"data":"${"\\u0000".repeat(MIB)}","sequences":[${sequences.join(",")}]}`);
  });

  it("gives back what it read, digit for digit", () => {
    const text = '{"max_msgs":9007199254740993,"first_seq":18446744073709551615,"max_age":31536000000000001,"ratio":0.25,"name":"9007199254740993"}';
    expect(stringifyJson(parseJson(text))).toBe(text);
  });
});

