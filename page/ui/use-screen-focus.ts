import { useLayoutEffect, useRef } from 'react';
import { firstTabStopIn } from './use-dialog-focus';

/**
 * When the screen changes (`screen` names it) and the button that changed it went away with
 * the old screen, focus moves to the first control of the new one instead of staying on the
 * page itself, where a keyboard user would start again from the top.
 */
export function useScreenFocus(screen: string): void {
  const first = useRef(true);
  useLayoutEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const focused = document.activeElement;
    if (focused && focused !== document.body) return;
    firstTabStopIn('main')()?.focus();
  }, [screen]);
}
