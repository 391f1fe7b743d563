// Key-value buckets, as the app and other features see them.
export { useKvBuckets, useKvBucketStats } from "./api";
export { registerKvRoutes } from "./routes";
