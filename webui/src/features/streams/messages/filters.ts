// The filters of a stream's messages page, which a filter set stores.
export type FilterId = "subject" | "sequence" | "date";
export type Filters = Partial<Record<FilterId, string>>;

export const FILTER_LABELS: Record<FilterId, string> = { subject: "Subject", sequence: "Start Sequence", date: "Start Date" };
