import { useLayoutEffect, useRef, type RefObject } from 'react';
import {
  cycleTab,
  focusTarget,
  isolate,
  refocusWhenRemoved,
  rememberFocus,
  tabStops,
  type FocusReturn,
} from './dialog-focus';

/**
 * Modal focus for the dialog in `dialogRef` while it is mounted: focus moves to
 * `initialFocusRef` (the choice that changes nothing), the rest of the page is inert, Tab cycles
 * inside, and on close focus returns to the control that opened it, or to its like in the card
 * that took its place, or to `fallback()`.
 */
export function useDialogFocus(
  dialogRef: RefObject<HTMLElement | null>,
  initialFocusRef: RefObject<HTMLElement | null>,
  fallback?: () => HTMLElement | null,
): void {
  const latestFallback = useRef(fallback);
  const opener = useRef<FocusReturn | null>(null);
  useLayoutEffect(() => {
    latestFallback.current = fallback;
  });

  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    // Set up again while open (as development builds do), the focus is already inside.
    if (!dialog.contains(document.activeElement)) opener.current = rememberFocus();
    const release = isolate(dialog);
    initialFocusRef.current?.focus();
    const onKeyDown = (event: KeyboardEvent) => cycleTab(dialog, event);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      release();
      // After the whole update, so that a deleted card has left the list; only when the dialog
      // has really closed.
      queueMicrotask(() => {
        const remembered = opener.current;
        if (dialog.isConnected || !remembered) return;
        const fallbackControl = () => latestFallback.current?.() ?? null;
        focusTarget(remembered, fallbackControl)?.focus();
        // A deletion may remove the opener's card only once its files are gone.
        refocusWhenRemoved(remembered, fallbackControl);
      });
    };
  }, [dialogRef, initialFocusRef]);
}

/** A fallback for useDialogFocus(): the first control Tab reaches inside `selector`. */
export function firstTabStopIn(selector: string): () => HTMLElement | null {
  return () => {
    const container = document.querySelector<HTMLElement>(selector);
    return container ? (tabStops(container)[0] ?? null) : null;
  };
}
