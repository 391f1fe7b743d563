import { describe, expect, it } from "vitest";
import type { Filters } from "../filters";
import {
  activeFiltersOf,
  detailsAfterEdit,
  detailsAfterListChange,
  filterLines,
  filterSetNameError,
  selectableSets,
  sortByScope,
  sortByScopeAndName,
  type ActiveFilterDetails,
  type FilterSetDTO,
} from "./model";

const set = (id: string, scope: FilterSetDTO["scope"], filters: Filters | null = { subject: "a.1" }, connection_id = "c1"): FilterSetDTO => ({
  id,
  name: id,
  scope,
  filters,
  connection_id,
});
const SETS = [set("s1", "global", { subject: "a.1", sequence: "5" }), set("s2", "stream")];
const applied = (state: "saved" | "unsaved", unsavedFilters?: Filters): ActiveFilterDetails => ({ type: "filterSet", filterSetId: "s1", state, unsavedFilters });

describe("activeFiltersOf", () => {
  it.each([
    { name: "nothing applied", details: undefined, want: {} },
    { name: "loose filters", details: { type: "nonSavedFilters", filters: { subject: "x" } } as ActiveFilterDetails, want: { subject: "x" } },
    { name: "a saved set", details: applied("saved"), want: { subject: "a.1", sequence: "5" } },
    { name: "a changed set", details: applied("unsaved", { subject: "b" }), want: { subject: "b" } },
    { name: "a set no longer listed", details: { ...applied("saved"), filterSetId: "gone" }, want: {} },
  ])("$name", ({ details, want }) => {
    expect(activeFiltersOf(details, SETS)).toEqual(want);
  });
});

describe("detailsAfterEdit", () => {
  it.each([
    { name: "loose filters stay loose", details: undefined, next: { subject: "x" }, want: { type: "nonSavedFilters", filters: { subject: "x" } } },
    { name: "no loose filter left drops the details", details: { type: "nonSavedFilters", filters: { subject: "x" } } as ActiveFilterDetails, next: {}, want: undefined },
    { name: "a changed set becomes unsaved", details: applied("saved"), next: { subject: "a.2", sequence: "5" }, want: applied("unsaved", { subject: "a.2", sequence: "5" }) },
    { name: "a removed filter makes the set unsaved", details: applied("saved"), next: { subject: "a.1" }, want: applied("unsaved", { subject: "a.1" }) },
    { name: "changed back, the set is saved again", details: applied("unsaved", { subject: "b" }), next: { sequence: "5", subject: "a.1" }, want: applied("saved") },
    { name: "a set no longer listed makes the filters loose", details: { ...applied("saved"), filterSetId: "gone" }, next: { subject: "z" }, want: { type: "nonSavedFilters", filters: { subject: "z" } } },
  ])("$name", ({ details, next, want }) => {
    expect(detailsAfterEdit(details, next, SETS)).toEqual(want);
  });
});

describe("detailsAfterListChange", () => {
  const gone = (d: ActiveFilterDetails) => ({ ...d, filterSetId: "gone" }) as ActiveFilterDetails;
  it.each([
    { name: "a listed set stays applied", details: applied("unsaved", { subject: "b" }), want: applied("unsaved", { subject: "b" }) },
    { name: "a vanished saved set is cleared", details: gone(applied("saved")), want: undefined },
    { name: "a vanished changed set leaves its changes", details: gone(applied("unsaved", { subject: "b" })), want: { type: "nonSavedFilters", filters: { subject: "b" } } },
    { name: "a vanished set changed to nothing is cleared", details: gone(applied("unsaved", {})), want: undefined },
    { name: "loose filters are kept", details: { type: "nonSavedFilters", filters: { subject: "x" } } as ActiveFilterDetails, want: { type: "nonSavedFilters", filters: { subject: "x" } } },
  ])("$name", ({ details, want }) => {
    expect(detailsAfterListChange(details, SETS)).toEqual(want);
  });
});

describe("ordering and choice of sets", () => {
  const sets = [set("g", "global"), set("c", "connection"), set("b", "stream"), set("a", "stream"), set("other", "connection", null, "c2")];
  it("orders by scope (stream, connection, global), then by name when asked", () => {
    expect(sortByScope(sets).map((s) => s.id)).toEqual(["b", "a", "c", "other", "g"]);
    expect(sortByScopeAndName(sets).map((s) => s.id)).toEqual(["a", "b", "c", "other", "g"]);
  });
  it("hides connection-scoped sets of other connections", () => {
    expect(selectableSets(sets, "c1").map((s) => s.id)).toEqual(["g", "c", "b", "a"]);
  });
});

describe("filterSetNameError", () => {
  it.each([
    ["  ", "Name is required"],
    ["x".repeat(36), "Name must be 35 characters or less"],
    ["a\u0007b", "Name cannot contain control characters"],
    [" Orders_2 of-today ", undefined],
    ["EU paid (late)", undefined],
    ["a/b", undefined],
    [` ${"x".repeat(35)} `, undefined],
  ])("%j", (name, want) => {
    expect(filterSetNameError(name)).toBe(want);
  });
});

describe("filterLines", () => {
  it("lists start sequence, subject and start date in that order, nothing for no filters", () => {
    expect(filterLines({ date: "2026-01-01T00:00:00.000Z", subject: "a" }).map((l) => [l.label, l.value])).toEqual([
      ["Start Sequence", undefined],
      ["Subject", "a"],
      ["Start Date", "2026-01-01T00:00:00.000Z"],
    ]);
    expect(filterLines({})).toEqual([]);
    expect(filterLines(null)).toEqual([]);
  });
});
