import { useLayoutEffect, useRef } from 'react';
import { firstTabStopIn } from './use-dialog-focus';

/**
 * When the screen changes (`screen` names it) and the button that changed it went away with
 * the old screen, focus moves to `preferred()` (where the clinician came from, such as the card
 * of the scenario just left) or else to the first control of the new one, instead of staying on
 * the page itself, where a keyboard user would start again from the top. The preferred control
 * takes the focus without scrolling: the screen scrolls where its own rules say.
 */
export function useScreenFocus(
  screen: string,
  preferred?: (from: string) => HTMLElement | null,
): void {
  const shown = useRef(screen);
  const latestPreferred = useRef(preferred);
  useLayoutEffect(() => {
    latestPreferred.current = preferred;
  });
  useLayoutEffect(() => {
    const from = shown.current;
    shown.current = screen;
    if (from === screen) return;
    // The button may have gone with the old screen, or stay in a section that is now hidden.
    const focused = document.activeElement;
    if (focused && focused !== document.body && !focused.closest('[hidden]')) return;
    const target = latestPreferred.current?.(from);
    if (target) target.focus({ preventScroll: true });
    else firstTabStopIn('main')()?.focus();
  }, [screen]);
}
