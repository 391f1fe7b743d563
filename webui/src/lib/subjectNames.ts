// Names that become NATS subject tokens (stream, consumer, bucket, key,
// object store and object names) are limited so that the longest subject
// made of them fits on one protocol line of the server: nats-server closes
// the connection of a client whose line is longer than its control-line
// limit (4,096 bytes by default). The backend refuses the same names with the
// same rule and numbers; the forms refuse them while typing.

export const MAX_CONTROL_LINE = 4096;
// A subject leaves 96 bytes of its line for the reply subject and the sizes,
// and 128 for the fixed part of the longest subject names go into: what the
// names of one subject may take together.
export const NAME_ROOM = MAX_CONTROL_LINE - 96 - 128;

export type SubjectNameKind = "stream" | "consumer" | "bucket" | "key" | "objectStore" | "object";

interface KindRule {
  field: string;
  copies: number; // how often the longest subject holds the name
  base64: boolean; // carried base64url-encoded, with padding
}

const RULES: Record<SubjectNameKind, KindRule> = {
  stream: { field: "Stream name", copies: 1, base64: false },
  consumer: { field: "Consumer name", copies: 1, base64: false },
  bucket: { field: "Bucket name", copies: 2, base64: false },
  key: { field: "Key", copies: 1, base64: false },
  objectStore: { field: "Object store name", copies: 2, base64: false },
  object: { field: "Object name", copies: 1, base64: true },
};

export interface SubjectName {
  kind: SubjectNameKind;
  value: string;
}

const encoder = new TextEncoder();
const byteLength = (text: string) => encoder.encode(text).length;

function subjectBytes({ kind, value }: SubjectName): number {
  const rule = RULES[kind];
  const size = byteLength(value);
  return (rule.base64 ? Math.ceil(size / 3) * 4 : size) * rule.copies;
}

function longestFitting(kind: SubjectNameKind, room: number): number {
  const rule = RULES[kind];
  const perCopy = Math.floor(room / rule.copies);
  return rule.base64 ? Math.floor(perCopy / 4) * 3 : perCopy;
}

// Why the last name is too long for the subjects it goes into together with
// the names before it (a consumer's stream, a key's bucket), or undefined.
export function subjectNamesError(names: SubjectName[]): string | undefined {
  if (names.length === 0) return undefined;
  const taken = names.reduce((sum, name) => sum + subjectBytes(name), 0);
  if (taken <= NAME_ROOM) return undefined;
  const last = names[names.length - 1];
  const byOthers = taken - subjectBytes(last);
  const left = byOthers >= NAME_ROOM ? 0 : longestFitting(last.kind, NAME_ROOM - byOthers);
  return (
    `${RULES[last.kind].field} is too long (${byteLength(last.value)} bytes): the subjects it goes into must fit ` +
    `the server's ${MAX_CONTROL_LINE}-byte protocol line, which leaves at most ${left} bytes for it`
  );
}
