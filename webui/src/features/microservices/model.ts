// Statistics of micro-service instances and the figures the pages show.
import { ApiError, errorMessage } from "@/api/apiClient";
import { approximate, type WholeNumber } from "@/lib/wholeNumber";

export interface EndpointStats {
  name: string;
  subject: string;
  num_requests?: WholeNumber;
  num_errors?: WholeNumber;
  average_processing_time?: WholeNumber;
  last_error?: string;
}

export interface InstanceStats {
  id: string;
  name?: string;
  version: string;
  started: string;
  rtt: string;
  metadata?: Record<string, string> | null;
  endpoints?: EndpointStats[] | null;
}

const NS_PER_MS = 1_000_000;

// Sums and means of the counters are figures to read, not exact counts.
const sum = (xs: WholeNumber[]) => xs.reduce<number>((a, b) => a + approximate(b), 0);
const endpointsOf = (list: InstanceStats[]) => list.flatMap((i) => i.endpoints ?? []);
export const requestsOf = (eps: EndpointStats[]) => sum(eps.map((e) => e.num_requests ?? 0));
export const errorsOf = (eps: EndpointStats[]) => sum(eps.map((e) => e.num_errors ?? 0));

// The mean processing time in milliseconds over the endpoints that had requests.
export function meanProcessingMs(eps: EndpointStats[]): number | undefined {
  const busy = eps.filter((e) => (e.num_requests ?? 0) > 0);
  if (busy.length === 0) return undefined;
  return sum(busy.map((e) => e.average_processing_time ?? 0)) / busy.length / NS_PER_MS;
}

export const msText = (ms: number | undefined) => (ms === undefined ? "---" : `${ms.toFixed(2)} ms`);
export const nsText = (ns: WholeNumber | undefined) => (ns === undefined ? "---" : msText(approximate(ns) / NS_PER_MS));

export interface ServiceSummary {
  instances: number;
  versions: number;
  avgProcessing: string;
  requests: number;
  errors: number;
}

export function summarize(list: InstanceStats[]): ServiceSummary {
  const eps = endpointsOf(list);
  const mean = meanProcessingMs(eps);
  return {
    instances: list.length,
    versions: new Set(list.map((i) => i.version)).size,
    avgProcessing: mean === undefined ? "---" : `${mean.toLocaleString()} ms`,
    requests: requestsOf(eps),
    errors: errorsOf(eps),
  };
}

export const sortedById = (list: InstanceStats[]) => [...list].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));

export const metadataText = (m: Record<string, string> | null | undefined) => (m && Object.keys(m).length > 0 ? JSON.stringify(m) : "");

export const instanceTabLabel = (id: string, service: string) => `${id} -> ${service}`;

// Why a page cannot show what its query asked for: the backend's reason (an
// outage, say), else the failure's own text.
export const failureText = (error: unknown, fallback: string) =>
  errorMessage(error, error instanceof Error && error.message ? error.message : fallback);

const INSTANCE_NOT_FOUND = "Microservice instance not found";

// Why an instance page shows no instance: none answers under its ID (a 404,
// or no answer yet), or the reason it could not be asked.
export const instanceFailureText = (error: unknown) =>
  !error || (error instanceof ApiError && error.status === 404) ? INSTANCE_NOT_FOUND : failureText(error, INSTANCE_NOT_FOUND);
