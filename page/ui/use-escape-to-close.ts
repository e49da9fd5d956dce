import { useEffect, useLayoutEffect, useRef } from 'react';

/**
 * While `open`, Escape closes an added view (a region, not a modal dialog): it runs `close`
 * unless a modal dialog is up (its own buttons alone close it) or something else already took
 * the key. Escape never confirms anything.
 */
export function useEscapeToClose(open: boolean, close: (() => void) | undefined): void {
  const latestClose = useRef(close);
  useEffect(() => {
    latestClose.current = close;
  });
  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      if (document.querySelector('[aria-modal="true"]')) return;
      const run = latestClose.current;
      if (!run) return;
      event.preventDefault();
      run();
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [open]);
}

/**
 * When `shown` turns false and the focus went with what was shown (it sits on the page
 * itself), focus moves to `target`: the control that opened it.
 */
export function useFocusOnClose(shown: boolean, target: { current: HTMLElement | null }): void {
  const wasShown = useRef(shown);
  useLayoutEffect(() => {
    const closed = wasShown.current && !shown;
    wasShown.current = shown;
    if (!closed) return;
    const focused = document.activeElement;
    if (focused && focused !== document.body) return;
    target.current?.focus();
  }, [shown, target]);
}
