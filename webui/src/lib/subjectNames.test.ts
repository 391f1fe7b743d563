import { describe, expect, it } from "vitest";
import { NAME_ROOM, subjectNamesError, type SubjectName } from "./subjectNames";

const name = (kind: SubjectName["kind"], size: number, char = "n"): SubjectName => ({ kind, value: char.repeat(size) });

describe("names in subjects", () => {
  it("leaves the backend's room for the names of one subject", () => expect(NAME_ROOM).toBe(3872));

  it.each([
    ["stream", [], name("stream", 0), NAME_ROOM],
    ["consumer of a stream", [name("stream", 1)], name("consumer", 0), NAME_ROOM - 1],
    ["bucket, twice in a key's subject", [], name("bucket", 0), NAME_ROOM / 2],
    ["key of a bucket", [name("bucket", 1)], name("key", 0), NAME_ROOM - 2],
    ["object store, twice in an object's subject", [], name("objectStore", 0), NAME_ROOM / 2],
    ["object, base64-encoded", [name("objectStore", 1)], name("object", 0), Math.floor((NAME_ROOM - 2) / 4) * 3],
  ] as [string, SubjectName[], SubjectName, number][])("%s", (_what, before, last, longest) => {
    const at = (size: number) => subjectNamesError([...before, { kind: last.kind, value: "n".repeat(size) }]);
    expect(at(longest)).toBeUndefined();
    expect(at(longest + 1)).toMatch(/is too long/);
  });

  it("counts bytes and names the field and the limit", () => {
    // Two bytes each in UTF-8.
    expect(subjectNamesError([name("stream", NAME_ROOM / 2, "é")])).toBeUndefined();
    expect(subjectNamesError([name("stream", NAME_ROOM / 2 + 1, "é")])).toBe(
      "Stream name is too long (3874 bytes): the subjects it goes into must fit the server's 4096-byte protocol line, which leaves at most 3872 bytes for it",
    );
    expect(subjectNamesError([name("stream", 1), name("consumer", 5000)])).toBe(
      "Consumer name is too long (5000 bytes): the subjects it goes into must fit the server's 4096-byte protocol line, which leaves at most 3871 bytes for it",
    );
  });
});
