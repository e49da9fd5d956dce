import { useEffect } from 'react';
import { setUnsavedMedia } from '../host-access/host-commands';
import { askBeforeLeavingPage } from '../host-access/page-lifecycle';
import { holdsUnsavedMedia, type RecordingState } from './recording-workflow';

/**
 * Whether closing the window now would lose the client's take: a recording under way, or an
 * answer or a combined video that is not saved. An open camera alone loses nothing.
 */
export function holdsUnsavedTake(state: RecordingState): boolean {
  if (state.phase === 'recording') return true;
  return holdsUnsavedMedia(state) && (state.answer !== null || state.combined !== null);
}

/**
 * Keeps the window told whether closing it should ask first, and has the page ask before a
 * reload or a navigation would discard the take: for the workflow's take, or for other unsaved
 * media (`alsoUnsaved`, such as takes set aside).
 */
export function useCloseGuard(state: RecordingState, alsoUnsaved = false): void {
  const unsaved = holdsUnsavedTake(state) || alsoUnsaved;
  useEffect(() => {
    void setUnsavedMedia(unsaved);
    if (!unsaved) return undefined;
    return askBeforeLeavingPage();
  }, [unsaved]);
}
