import { useCallback, useEffect, useState } from 'react';
import type { TrialStore } from '../domain/trial-store';
import type { DayKey } from './report-figures';

export type PracticeNoteState = {
  /** The note kept for the day ("" when none), once read. */
  note: string;
  /** Whether the day's note has been read (until then the field cannot be saved). */
  loaded: boolean;
  status: 'idle' | 'saving' | 'saved' | 'failed' | 'unread';
  save: (note: string) => Promise<void>;
};

/** One client's practice note of one day, read when the client or the day changes. */
export function usePracticeNote(
  store: TrialStore,
  patientId: string,
  day: DayKey,
): PracticeNoteState {
  const key = `${patientId}/${day}`;
  const [held, setHeld] = useState<{
    key: string;
    note: string;
    loaded: boolean;
    status: PracticeNoteState['status'];
  }>({ key: '', note: '', loaded: false, status: 'idle' });
  const current =
    held.key === key ? held : { key, note: '', loaded: false, status: 'idle' as const };

  useEffect(() => {
    let live = true;
    store
      .listPracticeNotes(patientId)
      .then((notes) => {
        if (!live) return;
        const kept = notes.find((n) => n.day === day)?.note ?? '';
        setHeld({ key, note: kept, loaded: true, status: 'idle' });
      })
      .catch(() => {
        // Not loaded: a note that could not be read is never replaced unseen.
        if (live) setHeld({ key, note: '', loaded: false, status: 'unread' });
      });
    return () => {
      live = false;
    };
  }, [store, patientId, day, key]);

  const save = useCallback(
    async (note: string) => {
      setHeld((h) => (h.key === key ? { ...h, status: 'saving' } : h));
      try {
        const kept = await store.savePracticeNote(patientId, day, note);
        setHeld((h) =>
          h.key === key ? { key, note: kept?.note ?? '', loaded: true, status: 'saved' } : h,
        );
      } catch {
        setHeld((h) => (h.key === key ? { ...h, status: 'failed' } : h));
      }
    },
    [store, patientId, day, key],
  );

  return { note: current.note, loaded: current.loaded, status: current.status, save };
}
