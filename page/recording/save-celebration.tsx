import type { JSX } from 'react';

/** The full-window greeting after a saved combined video; nothing until recording is built. */
export function SaveCelebration(props: { shown: boolean }): JSX.Element | null {
  void props;
  return null;
}
