// The value of a tag field is one text: entries joined with ", ".

export function splitTags(text: string | null | undefined): string[] {
  const out: string[] = [];
  for (const part of (text ?? "").split(",")) {
    const t = part.trim();
    if (t && !out.includes(t)) out.push(t);
  }
  return out;
}

export const joinTags = (tags: string[]) => tags.join(", ");

export function addTag(tags: string[], tag: string): string[] {
  const t = tag.trim();
  return t && !tags.includes(t) ? [...tags, t] : tags;
}

// An edit in place: empty removes the entry, a text equal to another entry is ignored.
export function editTag(tags: string[], index: number, text: string): string[] {
  const t = text.trim();
  if (t === "") return tags.filter((_, i) => i !== index);
  if (tags.some((x, i) => x === t && i !== index)) return tags;
  return tags.map((x, i) => (i === index ? t : x));
}

export const MAX_SUGGESTIONS = 10;

export function matchingSuggestions(all: string[], typed: string, present: string[]): string[] {
  const q = typed.trim().toLowerCase();
  return all.filter((s) => s.toLowerCase().includes(q) && !present.includes(s)).slice(0, MAX_SUGGESTIONS);
}
