// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConfigDiffDialog } from "./ConfigDiffDialog";
import { streamConfigToFormValues, type LoadedStreamConfig, type StreamFormValues } from "./formModel";

// No backend and no code editor in this test: the stream and its raw
// configuration are answered at once, the dry run when the test says, and the
// diff editor shows its two texts as they are.
const backend = vi.hoisted(() => ({ stream: undefined as unknown, rawConfig: undefined as unknown, dryRun: undefined as Promise<unknown> | undefined }));
vi.mock("@/api/api", () => ({
  api: {
    get: async (path: string) => (path.endsWith("/raw-config") ? backend.rawConfig : backend.stream),
    post: () => backend.dryRun,
  },
}));
vi.mock("@/components/codeEditor/CodeEditor", () => ({
  DiffEditor: ({ originalCode, modifiedCode }: { originalCode: string; modifiedCode: string }) => (
    <>
      <pre data-testid="original">{originalCode}</pre>
      <pre data-testid="modified">{modifiedCode}</pre>
    </>
  ),
}));

// Configurations as nats-server 2.9.10 keeps them (the raw configuration and
// the dry run's original). A 3-node cluster keeps a mirror without the
// duplicate window it was created with; a single server keeps one a mirror was
// given.
const MIRROR_ON_CLUSTER = {
  name: "mir",
  retention: "limits",
  max_consumers: -1,
  max_msgs: -1,
  max_bytes: -1,
  max_age: 0,
  max_msgs_per_subject: -1,
  max_msg_size: -1,
  discard: "old",
  storage: "file",
  num_replicas: 3,
  placement: { cluster: "c" },
  mirror: { name: "src", opt_start_seq: 2 },
  allow_direct: false,
  mirror_direct: false,
  sealed: false,
  deny_delete: false,
  deny_purge: false,
  allow_rollup_hdrs: false,
};
const { placement: _onCluster, ...mirrorOnServer } = MIRROR_ON_CLUSTER;
const MIRROR_WITH_WINDOW = { ...mirrorOnServer, name: "mir3", num_replicas: 1, duplicate_window: 60000000000, mirror: { name: "src" } };
const PLAIN = {
  name: "rich",
  description: "orders",
  subjects: ["a.>", "b.*"],
  retention: "limits",
  max_consumers: 4,
  max_msgs: 100,
  max_bytes: 1000000,
  max_age: 3600000000000,
  max_msgs_per_subject: 5,
  max_msg_size: 1024,
  discard: "new",
  storage: "memory",
  num_replicas: 3,
  duplicate_window: 60000000000,
  placement: { cluster: "c" },
  sources: [{ filter_subject: "src.x", name: "src" }],
  republish: { dest: "r.>", src: "a.>" },
  allow_direct: true,
  mirror_direct: false,
  sealed: false,
  deny_delete: true,
  deny_purge: false,
  allow_rollup_hdrs: true,
  discard_new_per_subject: true,
};

// The stream's `config` the form starts from: the backend's view adds what
// the server leaves out, a duplicate window of 0 and empty consumer limits.
const backendView = (server: LoadedStreamConfig): LoadedStreamConfig => ({ duplicate_window: 0, ...server, consumer_limits: {} });

// Opens the comparison of the stream's edit form with `change` made, and
// gives what each side shows before and after the dry run answers with `merged`.
async function compare(server: LoadedStreamConfig, merged: object, change: Partial<StreamFormValues> = {}) {
  backend.rawConfig = server;
  const view = backendView(server);
  backend.stream = { config: view };
  let answerDryRun = (_: unknown) => undefined as void;
  backend.dryRun = new Promise((resolve) => (answerDryRun = resolve));
  const start = streamConfigToFormValues(view, "edit");
  render(<ConfigDiffDialog connectionID="c1" name={server.name} edit={{ start, edited: { ...start, ...change } }} purpose="diff" onClose={() => undefined} />);
  const sides = () => [screen.getByTestId("original").textContent, screen.getByTestId("modified").textContent];
  await screen.findByTestId("original");
  const beforeDryRun = sides();
  await act(async () => answerDryRun({ original_config: server, merged_config: merged }));
  return { beforeDryRun, afterDryRun: sides() };
}

describe("the stream's edit comparison (the diff editor stood in by plain text)", () => {
  afterEach(cleanup);

  // The dry run's merged configuration is the backend's answer to an update
  // that changes nothing.
  it.each([
    ["a mirror on a 3-node cluster", MIRROR_ON_CLUSTER, { ...MIRROR_ON_CLUSTER, duplicate_window: 0 }],
    ["a mirror with a duplicate window of its own", MIRROR_WITH_WINDOW, MIRROR_WITH_WINDOW],
    ["a stream with most settings set", PLAIN, PLAIN],
  ])("shows no change on %s edited without one", async (_name, server, merged) => {
    const { beforeDryRun, afterDryRun } = await compare(server, merged);
    expect(beforeDryRun[1]).toBe(beforeDryRun[0]);
    expect(afterDryRun[1]).toBe(afterDryRun[0]);
  });

  it("shows the change the user made", async () => {
    const merged = { ...MIRROR_ON_CLUSTER, duplicate_window: 0, description: "copy of src" };
    const { beforeDryRun, afterDryRun } = await compare(MIRROR_ON_CLUSTER, merged, { description: "copy of src" });
    for (const [original, modified] of [beforeDryRun, afterDryRun]) {
      expect(original).not.toContain("copy of src");
      expect(modified).toContain('"description": "copy of src"');
      expect(modified).not.toContain('"duplicate_window"');
    }
  });
});
