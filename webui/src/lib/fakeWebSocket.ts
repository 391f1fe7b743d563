// For hook and component tests: stands in for the browser WebSocket, so that
// a test delivers the frames and closes itself; no backend answers.
export class FakeWebSocket {
  static made: FakeWebSocket[] = [];
  onopen: ((ev: unknown) => void) | null = null;
  onclose: ((ev: { code: number; wasClean: boolean; reason?: string }) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  closed = false;
  constructor(readonly url: string) {
    FakeWebSocket.made.push(this);
  }
  close() {
    this.closed = true;
  }
  deliver(frame: unknown) {
    this.onmessage?.({ data: JSON.stringify(frame) });
  }
  // The peer closes with a close frame.
  end(code: number, reason = "") {
    this.closed = true;
    this.onclose?.({ code, wasClean: true, reason });
  }
  fail() {
    this.closed = true;
    this.onerror?.({});
    this.onclose?.({ code: 1006, wasClean: false });
  }
}
