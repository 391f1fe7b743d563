// The sidebar's width as a share of the window, in percent.

export const DEFAULT_SIDEBAR_SIZE = 25;
export const FALLBACK_SIDEBAR_SIZE = 20;
export const MIN_SIDEBAR_SIZE = 5;
export const MAX_SIDEBAR_SIZE = 50;

// The stored setting as the starting width: 25 when nothing is stored, 20 when the
// value is not a number or above 50, and never below 5.
export function initialSidebarSize(stored: string | undefined): number {
  if (stored === undefined || stored === "") return DEFAULT_SIDEBAR_SIZE;
  const n = Number(stored);
  if (!Number.isFinite(n) || n > MAX_SIDEBAR_SIZE) return FALLBACK_SIDEBAR_SIZE;
  return Math.max(MIN_SIDEBAR_SIZE, n);
}

export const clampSidebarSize = (n: number) => Math.min(MAX_SIDEBAR_SIZE, Math.max(MIN_SIDEBAR_SIZE, n));
