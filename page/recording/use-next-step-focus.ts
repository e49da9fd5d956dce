import { useLayoutEffect, type RefObject } from 'react';
import type { RecordingPhase } from './recording-workflow';

/** The control that each phase's next step needs, by label, the first one present winning. */
const nextStepControls: Partial<Record<RecordingPhase, readonly string[]>> = {
  idle: ['Ready to record', 'Watch Video'],
  failed: ['Ready to record'],
  ready: ['Start recording'],
  recording: ['Stop recording'],
  recorded: ['Combine Videos'],
  combined: ['Save Combo'],
  saved: ['Watch Video', 'Rerecord Video'],
};

/**
 * After each workflow step, focus moves to the control that the next one needs ("Stop
 * recording" once recording runs, "Save Combo" once the combined video is made), but only while
 * the user works in this column: when focus sits in it, or fell to the page with the button
 * that was pressed and went away. `active`: the level detail is shown.
 */
export function useNextStepFocus(
  columnRef: RefObject<HTMLElement | null>,
  phase: RecordingPhase,
  active: boolean,
): void {
  useLayoutEffect(() => {
    const column = columnRef.current;
    const labels = nextStepControls[phase];
    if (!active || !column || !labels) return;
    const focused = document.activeElement;
    if (focused && focused !== document.body && !column.contains(focused)) return;
    const buttons = [...column.querySelectorAll('button')].filter((button) => !button.disabled);
    for (const label of labels) {
      const target = buttons.find((button) => button.textContent?.trim() === label);
      if (target) {
        target.focus();
        return;
      }
    }
  }, [columnRef, phase, active]);
}
