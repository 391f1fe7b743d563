// Every query key of the application. Keys nest so that invalidating a prefix
// (a connection) reaches everything below it.
export const queryKeys = {
  connections: () => ["connections"] as const,
  connection: (id: string) => ["connections", id] as const,
  connectionDetails: (id: string) => ["connections", id, "details"] as const,
  connectionUiSetting: (id: string | undefined, key: string) => ["connections", id, "ui-settings", key] as const,
  discoveredContexts: () => ["contexts"] as const,
  globalUiSetting: (key: string) => ["ui-setting", key] as const,
};
