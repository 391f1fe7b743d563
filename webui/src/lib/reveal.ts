// Bringing an element into view without moving anything but its own scroll
// area: scrollIntoView would also scroll clipped ancestors, which can slide a
// page under the bars around it.

// The padding of a page, so that an element first on its page brings it to its top.
const MARGIN_PX = 16;

export function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

// Scrolls the element's scroll area so that the element sits at its top, then
// focuses it where it is.
export function revealAtTop(el: HTMLElement) {
  const area = scrollParent(el);
  if (area) area.scrollTop += el.getBoundingClientRect().top - area.getBoundingClientRect().top - MARGIN_PX;
  el.focus({ preventScroll: true });
}
