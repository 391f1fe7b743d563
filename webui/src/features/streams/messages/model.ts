import type { SocketClose } from "@/api/socket";
import type { Params } from "@/workspace/model";
import { UINT64_MAX, type WholeNumber } from "@/lib/wholeNumber";
import type { MsgDTO } from "../types";
import { activeFiltersOf, detailsAfterEdit, type ActiveFilterDetails, type FilterSetDTO } from "./filterSets/model";
import type { FilterId, Filters } from "./filters";

export const REALTIME_LIMIT = 50;
// A first page whose newest message lags the stream by more than this starts the
// live socket from the stream's last sequence instead.
const LATEST_SEQ_LAG = 100;

// Only messages with a sequence above 0 are listed.
export const listable = (messages: MsgDTO[] | null | undefined): MsgDTO[] => (messages ?? []).filter((m) => m.sequence > 0);

// A live frame's new messages go in front of the list, each sequence once, and
// the list keeps its newest 50.
export function mergeLiveMessages(list: MsgDTO[], frame: MsgDTO[] | null | undefined): MsgDTO[] {
  const known = new Set(list.map((m) => m.sequence));
  const fresh: MsgDTO[] = [];
  for (const m of listable(frame)) {
    if (known.has(m.sequence)) continue;
    known.add(m.sequence);
    fresh.push(m);
  }
  if (fresh.length === 0) return list;
  return [...fresh, ...list].slice(0, REALTIME_LIMIT);
}

// The query of the live-messages socket for a first page (newest first).
export function liveMessagesQuery(firstPage: MsgDTO[], streamLastSeq: WholeNumber | undefined) {
  let latestSeq: WholeNumber = firstPage.length > 0 ? firstPage[0].sequence : -1;
  if (latestSeq > 0 && streamLastSeq !== undefined && BigInt(streamLastSeq) - BigInt(latestSeq) > LATEST_SEQ_LAG) latestSeq = streamLastSeq;
  return { subject: "", fetchedMessages: firstPage.length, latestSeq };
}

// Why the live-messages socket ended, as the page tells it: the backend's
// close reason, or else what the close itself shows.
export function liveFeedStopReason(close: SocketClose): string {
  if (close.reason) return close.reason;
  return close.failed ? "the connection to the backend was lost" : "the backend ended the feed";
}

const detailsOf = (params: Params) => params.activeFilterDetails as ActiveFilterDetails | undefined;

// The filters that apply, from the page's params and the list of filter sets.
export const activeFilters = (params: Params, sets: FilterSetDTO[] | undefined): Filters => activeFiltersOf(detailsOf(params), sets);

// The params without the given keys.
export function without(params: Params, ...keys: string[]): Params {
  const rest = { ...params };
  for (const k of keys) delete rest[k];
  return rest;
}

// The params with one filter set (or removed by an empty value), following the
// saved/unsaved rules of an applied filter set.
export function withFilter(params: Params, id: FilterId, value: string | undefined, sets: FilterSetDTO[] | undefined): Params {
  const filters = activeFilters(params, sets);
  if (value === undefined || value === "") delete filters[id];
  else filters[id] = value;
  return withDetails(without(params, "filterToAdd"), detailsAfterEdit(detailsOf(params), filters, sets));
}

export function withDetails(params: Params, details: ActiveFilterDetails | undefined): Params {
  if (!details) return without(params, "activeFilterDetails");
  return { ...params, activeFilterDetails: details as unknown as Params[string] };
}

// The message of an invalid filter value, or undefined.
export function filterError(id: FilterId, value: string): string | undefined {
  if (id === "subject") {
    if (value === "") return "Subject is required";
    if (/\s/.test(value)) return "Subject must not contain spaces";
  }
  if (id === "sequence") {
    if (value === "") return "Sequence is required";
    if (!/^\d+$/.test(value)) return "Sequence must be a number";
    if (BigInt(value) > MAX_SEQUENCE) return `Sequence must be at most ${MAX_SEQUENCE}`;
  }
  if (id === "date" && (value === "" || Number.isNaN(Date.parse(value)))) return "Date is required";
  return undefined;
}

// The largest sequence a stream can have (an unsigned 64-bit number).
const MAX_SEQUENCE = UINT64_MAX;

// History request parameters from the active filters. The start sequence goes
// out as the digits typed: as a number it would be rounded above 2^53.
export function historyFilters(filters: Filters) {
  return {
    startSequence: filters.sequence || undefined,
    filterSubject: filters.subject || undefined,
    startTime: filters.date || undefined,
  };
}

// What the message tab's input takes while it is empty.
export const SEQUENCE_HINT = `Enter one or more sequences: whole numbers from 1 to ${MAX_SEQUENCE}.`;

// Why an entry of the message tab's input is not a sequence, if it is not:
// sequences are whole numbers from 1 to 2^64 - 1.
export function sequenceError(text: string): string | undefined {
  if (text === "") return "Sequence is required";
  if (/^-\d+$/.test(text)) return "Sequence must be at least 1";
  if (!/^\d+$/.test(text)) return "Sequence must be a number";
  const n = BigInt(text);
  if (n < 1n) return "Sequence must be at least 1";
  if (n > MAX_SEQUENCE) return `Sequence must be at most ${MAX_SEQUENCE}`;
  return undefined;
}

export interface SequenceEntry {
  // The sequences as typed: digits, which no conversion rounds.
  sequences: string[];
  // The entries that are not sequences, each with why.
  refused: { text: string; error: string }[];
}

// The message tab's input: its space-separated entries.
export function parseSequences(text: string): SequenceEntry {
  const entry: SequenceEntry = { sequences: [], refused: [] };
  for (const part of text.split(/\s+/).filter((p) => p !== "")) {
    const error = sequenceError(part);
    if (error) entry.refused.push({ text: part, error });
    else entry.sequences.push(part);
  }
  return entry;
}

// The sequences kept in a message tab's params (earlier ones were numbers).
export const sequencesOfParam = (value: unknown): string[] =>
  Array.isArray(value) ? value.map(String).filter((s) => sequenceError(s) === undefined) : [];

export const parseSubjects = (text: string): string[] => text.split(/\s+/).filter((p) => p !== "");

// Moves every sequence by a step, never below 1 nor beyond the last sequence there can be.
export function stepSequences(seqs: string[], step: number): string[] {
  return seqs.map((s) => {
    const n = BigInt(s) + BigInt(step);
    return String(n < 1n ? 1n : n > MAX_SEQUENCE ? MAX_SEQUENCE : n);
  });
}

// At most the first five sequences are asked for at once.
export const requestedSequences = (seqs: string[]) => seqs.slice(0, 5);

export function messageTabLabel(stream: string, mode: "sequence" | "subject", seqs: string[], subjects: string[]) {
  const items = mode === "subject" ? subjects : seqs;
  return `${items.length > 0 ? items.join(",") : "Messages"} -> ${stream}`;
}
