import { hashKey, MutationCache, QueryClient, type QueryKey } from "@tanstack/react-query";
import { rereadAfterFailure } from "./changes";
import { retryUnlessFinal } from "./retry";

// A key's parts with each bigint (a sequence or revision beyond 2^53) as its
// digits in a tagged object: the cache hashes keys with JSON.stringify, which
// refuses bigints.
function taggedBigInts(value: unknown): unknown {
  if (typeof value === "bigint") return { bigint: String(value) };
  if (Array.isArray(value)) return value.map(taggedBigInts);
  if (value && typeof value === "object" && Object.getPrototypeOf(value) === Object.prototype) {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, taggedBigInts(v)]));
  }
  return value;
}

const holdsBigInt = (value: unknown): boolean =>
  typeof value === "bigint" || (Array.isArray(value) ? value.some(holdsBigInt) : !!value && typeof value === "object" && Object.values(value).some(holdsBigInt));

export const hashQueryKey = (key: QueryKey): string => hashKey(holdsBigInt(key) ? (taggedBigInts(key) as QueryKey) : key);

// The application's query client with the defaults of every query and mutation.
export function createQueryClient() {
  const qc: QueryClient = new QueryClient({
    defaultOptions: {
      queries: {
        refetchIntervalInBackground: true,
        refetchOnWindowFocus: false,
        networkMode: "always",
        retry: retryUnlessFinal(3),
        queryKeyHashFn: hashQueryKey,
      },
      mutations: { networkMode: "always" },
    },
    // Every change that declares what it touches has it read again after a failure.
    mutationCache: new MutationCache({ onError: (_error, variables, _result, mutation) => rereadAfterFailure(qc, mutation.meta, variables) }),
  });
  return qc;
}
