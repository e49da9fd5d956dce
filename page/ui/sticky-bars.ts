// The top bars that stick while the page scrolls (`detail-topbar`). A bar taller than a quarter
// of the view (a large text scale, a small window) would hide too much of what it sticks over:
// it is released (`sticky-bar-released`) and scrolls with the page. The root's
// --sticky-bar-offset tells the controls' scroll margin where the bar that stays ends, so that a
// control taking the focus is scrolled clear of it.

export const STICKY_BAR_SELECTOR = '.detail-topbar';
export const RELEASED_CLASS = 'sticky-bar-released';
const MAX_SHARE_OF_VIEW = 0.25;

export type BarBox = { height: number; stickyTop: number; shown: boolean };

/** Which bars stay stuck, and where the lowest stuck bar ends (0 when none stays). */
export function planStickyBars(
  bars: readonly BarBox[],
  viewHeight: number,
): { stuck: boolean[]; offset: number } {
  const limit = viewHeight * MAX_SHARE_OF_VIEW;
  const stuck = bars.map((bar) => bar.shown && bar.stickyTop + bar.height <= limit);
  const offset = bars.reduce(
    (end, bar, index) => (stuck[index] ? Math.max(end, bar.stickyTop + bar.height) : end),
    0,
  );
  return { stuck, offset: Math.ceil(offset) };
}

/**
 * Whether a control that took the focus by Tab lies under the stuck bars (ending at `offset`)
 * with less than half of it, or of the room below the bars, showing. The engine scrolls a control
 * into view only when none of it shows, and a tall one (a player) may then stay almost covered.
 */
export function hiddenUnderBars(
  box: { top: number; bottom: number },
  offset: number,
  viewHeight: number,
): boolean {
  if (offset <= 0 || box.top >= offset) return false;
  const shown = Math.min(box.bottom, viewHeight) - offset;
  return shown < 0.5 * Math.min(box.bottom - box.top, viewHeight - offset);
}

function measure(bar: HTMLElement): BarBox {
  const shown = bar.getClientRects().length > 0;
  // The bar's own sticky position is read with the release taken off.
  const released = bar.classList.contains(RELEASED_CLASS);
  if (released) bar.classList.remove(RELEASED_CLASS);
  const style = getComputedStyle(bar);
  const box = {
    height: bar.getBoundingClientRect().height,
    stickyTop: Number.parseFloat(style.top) || 0,
    shown,
  };
  if (released) bar.classList.add(RELEASED_CLASS);
  return box;
}

/** Keeps the sticky bars of `root` within a quarter of the view; returns the stop function. */
export function watchStickyBars(root: Document = document): () => void {
  let frame = 0;
  const update = () => {
    frame = 0;
    const bars = [...root.querySelectorAll<HTMLElement>(STICKY_BAR_SELECTOR)];
    const plan = planStickyBars(bars.map(measure), root.defaultView?.innerHeight ?? 0);
    bars.forEach((bar, index) => {
      bar.classList.toggle(RELEASED_CLASS, plan.stuck[index] !== true);
      resizes.observe(bar);
    });
    // Written only when it changes: any write to the root's style has every element's style
    // computed again, and this runs after each change to the page (a search keystroke).
    const offset = `${plan.offset}px`;
    const style = root.documentElement.style;
    if (style.getPropertyValue('--sticky-bar-offset') !== offset) {
      style.setProperty('--sticky-bar-offset', offset);
    }
  };
  const schedule = () => {
    if (frame === 0) frame = requestAnimationFrame(update);
  };
  // Only focus moved by Tab: a view that focuses a control itself decides its own scrolling.
  let tabbing = false;
  const onKey = (event: KeyboardEvent) => {
    tabbing = event.key === 'Tab';
  };
  const onFocus = (event: FocusEvent) => {
    const target = event.target;
    if (!tabbing || !(target instanceof HTMLElement)) return;
    tabbing = false;
    const offset = Number.parseFloat(
      root.documentElement.style.getPropertyValue('--sticky-bar-offset'),
    );
    const view = root.defaultView?.innerHeight ?? 0;
    if (hiddenUnderBars(target.getBoundingClientRect(), offset || 0, view)) {
      target.scrollIntoView({ block: 'nearest' });
    }
  };
  root.addEventListener('keydown', onKey, true);
  root.addEventListener('focusin', onFocus);
  const resizes = new ResizeObserver(schedule);
  const changes = new MutationObserver(schedule);
  resizes.observe(root.documentElement);
  changes.observe(root.body, { childList: true, subtree: true });
  root.defaultView?.addEventListener('resize', schedule);
  schedule();
  return () => {
    cancelAnimationFrame(frame);
    resizes.disconnect();
    changes.disconnect();
    root.defaultView?.removeEventListener('resize', schedule);
    root.removeEventListener('keydown', onKey, true);
    root.removeEventListener('focusin', onFocus);
  };
}
