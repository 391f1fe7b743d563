// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConfigDiffDialog } from "./ConfigDiffDialog";
import { formValuesToStreamConfig, streamConfigToFormValues, type LoadedStreamConfig, type StreamFormValues } from "./formModel";

// No backend and no code editor in this test: the raw configuration is
// answered at once, the dry run when the test says, and the diff editor shows
// its two texts as they are.
const backend = vi.hoisted(() => ({ rawConfig: undefined as unknown, dryRun: undefined as Promise<unknown> | undefined }));
vi.mock("@/api/api", () => ({
  api: {
    get: async () => backend.rawConfig,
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

// A mirror as a 3-node nats-server 2.9.10 cluster keeps it: without the
// duplicate window it was created with.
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

// A stream with most settings set, as nats-server 2.9.10 keeps it.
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
  sources: [{ name: "src", filter_subject: "src.x" }],
  republish: { src: "a.>", dest: "r.>" },
  allow_direct: true,
  mirror_direct: false,
  discard_new_per_subject: true,
  sealed: false,
  deny_delete: true,
  deny_purge: false,
  allow_rollup_hdrs: true,
};

// The same configurations in the backend's own view of a stream (the stream's
// `config` and its raw-config answer), and the dry run's merged configuration
// of an update that changes nothing.
const VIEWS: Record<string, LoadedStreamConfig> = {
  mir: {
    name: "mir",
    retention: "limits",
    max_consumers: -1,
    max_msgs_per_subject: -1,
    max_msgs: -1,
    max_bytes: -1,
    max_age: 0,
    max_msg_size: -1,
    storage: "file",
    discard: "old",
    num_replicas: 3,
    duplicate_window: 0,
    placement: { cluster: "c" },
    mirror: { name: "src", opt_start_seq: 2 },
    sealed: false,
    deny_delete: false,
    deny_purge: false,
    allow_rollup_hdrs: false,
    allow_direct: false,
    mirror_direct: false,
    consumer_limits: {},
  },
  rich: {
    name: "rich",
    description: "orders",
    subjects: ["a.>", "b.*"],
    retention: "limits",
    max_consumers: 4,
    max_msgs_per_subject: 5,
    max_msgs: 100,
    max_bytes: 1000000,
    max_age: 3600000000000,
    max_msg_size: 1024,
    storage: "memory",
    discard: "new",
    num_replicas: 3,
    duplicate_window: 60000000000,
    placement: { cluster: "c" },
    sources: [{ name: "src", filter_subject: "src.x" }],
    republish: { src: "a.>", dest: "r.>" },
    sealed: false,
    deny_delete: true,
    deny_purge: false,
    allow_rollup_hdrs: true,
    allow_direct: true,
    mirror_direct: false,
    discard_new_per_subject: true,
    consumer_limits: {},
  },
};
const MERGED: Record<string, unknown> = { mir: { ...MIRROR_ON_CLUSTER, duplicate_window: 0 }, rich: PLAIN };
const ORIGINAL: Record<string, unknown> = { mir: MIRROR_ON_CLUSTER, rich: PLAIN };

// Opens the comparison of the stream's edit form with `change` made, and
// gives what each side shows before and after the dry run answers.
async function compare(name: string, change: Partial<StreamFormValues> = {}) {
  const view = VIEWS[name];
  backend.rawConfig = view;
  let answerDryRun = (_: unknown) => undefined as void;
  backend.dryRun = new Promise((resolve) => (answerDryRun = resolve));
  const config = formValuesToStreamConfig({ ...streamConfigToFormValues(view, "edit"), ...change }, view.metadata);
  render(<ConfigDiffDialog connectionID="c1" name={name} config={config} purpose="diff" onClose={() => undefined} />);
  const sides = () => [screen.getByTestId("original").textContent, screen.getByTestId("modified").textContent];
  await screen.findByTestId("original");
  const beforeDryRun = sides();
  await act(async () => answerDryRun({ original_config: ORIGINAL[name], merged_config: change.description ? { ...MERGED[name] as object, description: change.description } : MERGED[name] }));
  return { beforeDryRun, afterDryRun: sides() };
}

describe("the stream's edit comparison (the diff editor stood in by plain text)", () => {
  afterEach(cleanup);

  it.each([
    ["a mirror on a cluster", "mir"],
    ["a stream with most settings set", "rich"],
  ])("shows no change on %s edited without one", async (_name, stream) => {
    const { beforeDryRun, afterDryRun } = await compare(stream);
    expect(beforeDryRun[1]).toBe(beforeDryRun[0]);
    expect(afterDryRun[1]).toBe(afterDryRun[0]);
    expect(afterDryRun[1]).not.toContain("duplicate_window\": 0");
  });

  it("shows the change the user made", async () => {
    const { beforeDryRun, afterDryRun } = await compare("mir", { description: "copy of src" });
    for (const [original, modified] of [beforeDryRun, afterDryRun]) {
      expect(original).not.toContain("copy of src");
      expect(modified).toContain('"description": "copy of src"');
    }
  });
});
