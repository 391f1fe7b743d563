// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/api/queryClient";
import { PauseConsumerDialog } from "./PauseConsumerDialog";

// No backend in this test: pauses are recorded and answered when the test says.
const backend = vi.hoisted(() => ({ pauses: [] as unknown[], answer: () => {} }));
vi.mock("@/api/api", () => ({
  api: {
    put: (_path: string, body: unknown) => {
      backend.pauses.push(body);
      return new Promise((resolve) => (backend.answer = () => resolve(body)));
    },
  },
}));
vi.mock("./PauseUnsupported", () => ({ usePauseUnsupported: () => undefined, PauseUnsupportedAlert: () => null }));

describe("the pause dialog", () => {
  beforeEach(() => {
    backend.pauses = [];
  });
  afterEach(cleanup);

  it("sends one pause for Enter pressed twice, and for a click beside it, until the first is answered", async () => {
    render(
      <QueryClientProvider client={createQueryClient()}>
        <PauseConsumerDialog id="c1" stream="ORDERS" consumer="worker" onClose={() => {}} onDone={() => {}} />
      </QueryClientProvider>,
    );
    fireEvent.click(screen.getByLabelText("Pause for a duration"));
    const duration = await screen.findByLabelText("Duration");
    const form = duration.closest("form")!;
    await act(async () => void fireEvent.submit(form));
    await act(async () => void fireEvent.submit(form));
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: /Pause Consumer/ })));
    expect(backend.pauses).toHaveLength(1);

    await act(async () => backend.answer());
    await act(async () => void fireEvent.submit(form));
    expect(backend.pauses).toHaveLength(2);
  });
});
