// Keyboard focus for modal dialogs: into the dialog on open, the rest of the page inert while
// it is open, Tab cycling inside it, and back to where the user was when it closes.

const FOCUSABLE = [
  'button:not([disabled])',
  'a[href]',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'video[controls]',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

/** The elements of `container` that Tab reaches, in document order. */
export function tabStops(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => !element.closest('[inert]') && !element.hidden,
  );
}

/**
 * Makes everything outside `dialog` inert: each sibling of the dialog and of every ancestor up
 * to the body. Returns what undoes it (elements that were inert before stay so).
 */
export function isolate(dialog: HTMLElement): () => void {
  const changed: Element[] = [];
  for (let node: HTMLElement = dialog; node.parentElement; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling.hasAttribute('inert')) continue;
      sibling.setAttribute('inert', '');
      changed.push(sibling);
    }
    if (node.parentElement === document.body) break;
  }
  return () => {
    for (const element of changed) element.removeAttribute('inert');
  };
}

/** Keeps Tab and Shift+Tab inside `dialog`: from the last stop to the first and back. */
export function cycleTab(dialog: HTMLElement, event: KeyboardEvent): void {
  if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
  const stops = tabStops(dialog);
  if (stops.length === 0) return;
  const first = stops[0];
  const last = stops[stops.length - 1];
  const active = document.activeElement;
  const outside = !(active instanceof HTMLElement) || !dialog.contains(active);
  if (event.shiftKey && (outside || active === first)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (outside || active === last)) {
    event.preventDefault();
    first.focus();
  }
}

/** Where focus was when a dialog opened, and how to find its like if that is gone. */
export type FocusReturn = {
  opener: HTMLElement | null;
  /** The list the opener's card sat in, and the card's place in it. */
  list: Element | null;
  index: number;
  label: string;
};

const CARD = 'article';

export function rememberFocus(): FocusReturn {
  const active = document.activeElement;
  const opener = active instanceof HTMLElement && active !== document.body ? active : null;
  const card = opener?.closest(CARD) ?? null;
  const list = card?.parentElement ?? null;
  return {
    opener,
    list,
    index: card && list ? [...list.children].indexOf(card) : -1,
    label: opener?.textContent?.trim() ?? '',
  };
}

function focusable(element: HTMLElement | null): element is HTMLElement {
  return (
    !!element && element.isConnected && !element.closest('[inert]') && !element.matches(':disabled')
  );
}

/** The cards to try, nearest first: from `index` on, then back from the card before it. */
function cardsFrom(list: Element, index: number): Element[] {
  const cards = [...list.children];
  const start = Math.min(index, cards.length);
  return [...cards.slice(start), ...cards.slice(0, start).reverse()];
}

/**
 * The control to give focus to once a dialog has closed: the opener while it can still take
 * it; when its card has gone or is on its way out (inert while its client is being deleted),
 * the control of the same name in the next card that can take focus, or else in the nearest
 * one before it; otherwise `fallback`.
 */
export function focusTarget(
  remembered: FocusReturn,
  fallback: () => HTMLElement | null = () => null,
): HTMLElement | null {
  if (focusable(remembered.opener)) return remembered.opener;
  const { list, index, label } = remembered;
  if (list?.isConnected && index >= 0) {
    for (const card of cardsFrom(list, index)) {
      const controls = card instanceof HTMLElement ? tabStops(card) : [];
      const same = controls.find((control) => control.textContent?.trim() === label);
      const target = same ?? controls[0] ?? null;
      if (focusable(target)) return target;
    }
  }
  const other = fallback();
  return focusable(other) ? other : null;
}

/**
 * When the opener that got focus back leaves the page soon after (its card is removed once a
 * deletion has finished), hands focus on to its like rather than letting it fall to the page.
 * Returns what stops watching; it stops by itself after `patienceMs`.
 */
export function refocusWhenRemoved(
  remembered: FocusReturn,
  fallback: () => HTMLElement | null,
  patienceMs = 10_000,
): () => void {
  const opener = remembered.opener;
  if (!opener?.isConnected) return () => {};
  const observer = new MutationObserver(() => {
    if (opener.isConnected) return;
    stop();
    // The user has moved on meanwhile: leave their focus where it is.
    if (document.activeElement && document.activeElement !== document.body) return;
    focusTarget(remembered, fallback)?.focus();
  });
  const timer = window.setTimeout(() => stop(), patienceMs);
  function stop() {
    observer.disconnect();
    window.clearTimeout(timer);
  }
  observer.observe(document.body, { childList: true, subtree: true });
  return stop;
}
