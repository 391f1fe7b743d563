import { describe, expect, it } from "vitest";
import { overviewRows } from "./model";

describe("overviewRows", () => {
  it.each([
    ["no status yet", undefined, [undefined, undefined, undefined, undefined]],
    [
      "a connected server with JetStream",
      { status: "CONNECTED" as const, connected_url_redacted: "nats://127.0.0.1:4222", connected_server_name: "n1", connected_server_version: "2.9.10", jetstream_enabled: true },
      ["nats://127.0.0.1:4222", "n1", "2.9.10", "enabled"],
    ],
    ["JetStream off", { status: "CONNECTED" as const, jetstream_enabled: false }, [undefined, undefined, undefined, "disabled"]],
    ["JetStream not known", { status: "CONNECTED" as const, jetstream_enabled: null }, [undefined, undefined, undefined, undefined]],
  ])("%s", (_, status, values) => {
    const rows = overviewRows(status);
    expect(rows.map(([label]) => label)).toEqual(["Server", "Server name", "Version", "JetStream"]);
    expect(rows.map(([, value]) => value)).toEqual(values);
  });
});
