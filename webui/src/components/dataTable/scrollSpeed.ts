// The scroll movement an infinite list reacts to: the average speed of the last
// five scroll events (pixels per millisecond) and the direction of the last
// movement of more than one pixel.

export const SPEED_SAMPLES = 5;
export const FAST_SCROLL_SPEED = 5;
export const DOWN_SCROLL_FAST = 3;
export const SCROLL_TRIGGER_INTERVAL_MS = 300;
export const MARKER_INTERVAL_MS = 150;
export const MARKER_INTERVAL_FAST_MS = 75;

export class ScrollSpeed {
  private speeds: number[] = [];
  private lastOffset: number | undefined;
  private lastTime = 0;
  direction: "up" | "down" | undefined;

  record(offset: number, now: number) {
    if (this.lastOffset !== undefined) {
      const dt = Math.max(now - this.lastTime, 1);
      const distance = offset - this.lastOffset;
      this.speeds.push(Math.abs(distance) / dt);
      if (this.speeds.length > SPEED_SAMPLES) this.speeds.shift();
      if (Math.abs(distance) > 1) this.direction = distance > 0 ? "down" : "up";
    }
    this.lastOffset = offset;
    this.lastTime = now;
  }

  get average(): number {
    return this.speeds.length === 0 ? 0 : this.speeds.reduce((a, b) => a + b, 0) / this.speeds.length;
  }
}

// Whether a fast downward scroll has come close enough to the end to ask for more.
export function nearEndWhileFast(s: { average: number; direction?: string }, offset: number, total: number, visible: number, threshold: number): boolean {
  return s.average > FAST_SCROLL_SPEED && s.direction === "down" && offset >= total - threshold - visible / 2;
}

// Where the invisible marker line sits: further up the faster the user scrolls,
// but within the last view of the list (`visible` high), so that the end of the
// list always shows it, however the user got there.
export function markerPosition(total: number, threshold: number, averageSpeed: number, visible: number): number {
  const ahead = threshold + Math.min(50 * averageSpeed, 400);
  return Math.max(0, total - (visible > 0 ? Math.min(ahead, visible - 1) : ahead));
}

// The least time between two marker-triggered requests.
export function markerInterval(s: { average: number; direction?: string }): number {
  return s.direction === "down" && s.average > DOWN_SCROLL_FAST ? MARKER_INTERVAL_FAST_MS : MARKER_INTERVAL_MS;
}
