// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { debounce } from "./debounce";
import { UNREACHED, writeAfterRead, writeHeldChangesWhenLeaving, writeInTurn, writesSettled, writeUnreachedAgain } from "./pendingWrites";

// A write the test answers when it chooses; `sent` lists the values in the
// order they went out, `aborted` those aborted on their way.
function backend() {
  const sent: string[] = [];
  const aborted: string[] = [];
  const answers: Array<(outcome?: typeof UNREACHED) => void> = [];
  const write = (value: string) => (signal?: AbortSignal) => {
    sent.push(value);
    return new Promise<typeof UNREACHED | void>((resolve, reject) => {
      answers.push(resolve);
      signal?.addEventListener("abort", () => {
        aborted.push(value);
        reject(signal.reason);
      });
    });
  };
  // Answers the oldest write not yet answered, and lets what follows run;
  // `outcome` UNREACHED tells the writer that no backend took it.
  const answer = async (outcome?: typeof UNREACHED) => {
    answers.shift()?.(outcome);
    await new Promise((r) => setTimeout(r, 0));
  };
  const answerAll = async () => {
    while (answers.length > 0) await answer();
  };
  return { sent, aborted, write, answer, answerAll };
}

const leavePage = () => window.dispatchEvent(new Event("pagehide"));

function hidePage() {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
  document.dispatchEvent(new Event("visibilitychange"));
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
}

// A record read and written by `writeAfterRead`: the test answers the read;
// `written` lists the bases the writes went out on.
function readThenWrite() {
  let answerRead: (value: string) => void = () => {};
  let readAborted = false;
  const written: string[] = [];
  const read = (signal: AbortSignal) =>
    new Promise<string>((resolve, reject) => {
      answerRead = resolve;
      signal.addEventListener("abort", () => {
        readAborted = true;
        reject(signal.reason);
      });
    });
  const write = async (base: string) => {
    written.push(base);
    return `${base} + edit`;
  };
  const saved = writeAfterRead(read, () => "last read", write);
  return { saved, written, answerRead: (value: string) => answerRead(value), readAborted: () => readAborted };
}

describe("pending writes", () => {
  beforeAll(() => writeHeldChangesWhenLeaving());
  let server: ReturnType<typeof backend>;
  beforeEach(() => {
    server = backend();
  });
  afterEach(async () => {
    vi.useRealTimers();
    await server.answerAll();
  });

  it("writes a record's values one after the other, the newest of those waiting only", async () => {
    writeInTurn("theme", server.write("a"));
    writeInTurn("theme", server.write("b"));
    writeInTurn("theme", server.write("c"));
    writeInTurn("other", server.write("x"));
    expect(server.sent).toEqual(["a", "x"]);
    await server.answer();
    expect(server.sent).toEqual(["a", "x", "c"]);
    await server.answerAll();
    expect(server.sent).toEqual(["a", "x", "c"]);
  });

  it("as the page goes away sends held changes and waiting writes at once, and the newest once more if the page lives on", async () => {
    vi.useFakeTimers();
    const held = debounce((value: string) => writeInTurn("width", server.write(value)), 500, { writes: true });
    const dropped = debounce(() => server.write("search")(), 500);
    writeInTurn("theme", server.write("old"));
    writeInTurn("theme", server.write("waiting"));
    held("120");
    dropped();

    leavePage();
    expect(server.sent).toEqual(["old", "120", "waiting"]);
    expect(server.aborted).toEqual(["old"]);
    expect(held.pending()).toBe(false);
    vi.useRealTimers();
    // The page was only hidden: the older write may have landed after the
    // newer one went out, which is written again.
    await server.answerAll();
    expect(server.sent).toEqual(["old", "120", "waiting", "waiting"]);
  });

  it("writes after a read on top of what it read, also while the page is hidden", async () => {
    const record = readThenWrite();
    hidePage();
    expect(record.written).toEqual([]);
    record.answerRead("read now");
    expect(await record.saved).toBe("read now + edit");
    expect(record.written).toEqual(["read now"]);
  });

  it("as the page is unloaded before the read is answered, writes at once on top of the last read, once", async () => {
    for (const goAway of [leavePage, () => (hidePage(), leavePage())]) {
      const record = readThenWrite();
      goAway();
      expect(record.written).toEqual(["last read"]);
      expect(record.readAborted()).toBe(true);
      expect(await record.saved).toBe("last read + edit");
      leavePage();
      expect(record.written).toEqual(["last read"]);
    }
  });

  it("when the shell closes the window, waits for a write after a read until it is answered", async () => {
    const record = readThenWrite();
    let done = false;
    void window.__zorvBeforeClose!().then(() => (done = true));
    await new Promise((r) => setTimeout(r, 0));
    expect(done).toBe(false);
    record.answerRead("read now");
    await vi.waitFor(() => expect(done).toBe(true));
    expect(record.written).toEqual(["read now"]);
  });

  it.each([
    ["goes again once the backend can be reached", [], ["a", "a"]],
    ["gives way to a newer write made before then", [["theme", "b"]], ["a", "b"]],
    ["leaves the write of another record alone", [["other", "x"]], ["a", "x", "a"]],
  ] as const)("a write that found no backend %s", async (_, meanwhile, sentInTheEnd) => {
    writeInTurn("theme", server.write("a"));
    await server.answer(UNREACHED);
    for (const [key, value] of meanwhile) writeInTurn(key, server.write(value));
    await server.answerAll();
    writeUnreachedAgain();
    await server.answerAll();
    expect(server.sent).toEqual(sentInTheEnd);
    // Written, it is not written again.
    writeUnreachedAgain();
    expect(server.sent).toEqual(sentInTheEnd);
  });

  it("a write that found no backend goes at once as the page goes away, and once only", async () => {
    writeInTurn("theme", server.write("a"));
    await server.answer(UNREACHED);
    leavePage();
    expect(server.sent).toEqual(["a", "a"]);
    await server.answerAll();
    leavePage();
    writeUnreachedAgain();
    expect(server.sent).toEqual(["a", "a"]);
  });

  it("tells when a record's writes have settled: the one on its way and the one waiting its turn, not one waiting for the backend", async () => {
    let settled = false;
    await writesSettled("theme");
    writeInTurn("theme", server.write("a"));
    writeInTurn("theme", server.write("b"));
    void writesSettled("theme").then(() => (settled = true));
    await server.answer();
    expect(settled).toBe(false);
    await server.answer(UNREACHED);
    expect(settled).toBe(true);
    // "b" waits for the backend; a read need not wait for it.
    await writesSettled("theme");
    writeUnreachedAgain();
    await server.answerAll();
    expect(server.sent).toEqual(["a", "b", "b"]);
  });

  it("when the shell closes the window, writes what a held write holds in turn and waits until all are answered", async () => {
    vi.useFakeTimers();
    const saveTab = debounce((tab: string) => writeInTurn("view-state", server.write(tab)), 150, { writes: true });
    const saveWidth = debounce((width: number) => saveTab(`tab with width ${width}`), 500, { writes: true });
    writeInTurn("view-state", server.write("tab before"));
    saveWidth(120);

    let done = false;
    void window.__zorvBeforeClose!().then(() => (done = true));
    // In turn, after the write on its way.
    expect(server.sent).toEqual(["tab before"]);
    vi.useRealTimers();
    await server.answer();
    expect(server.sent).toEqual(["tab before", "tab with width 120"]);
    expect(done).toBe(false);
    await server.answer();
    await vi.waitFor(() => expect(done).toBe(true));
  });
});
