import { useCallback, useEffect, useRef, useState } from 'react';
import type { PromptLevel, TrialRecord, TrialResult } from '../host-access/trial-records';
import { dayKeyOf, rangeInstants, runningFigure } from './progress-report';

/** What the Trials region needs from the clinical record; the host access layer provides it. */
export type TrialStore = {
  recordTrial: (request: {
    patientId: string;
    levelId: number;
    result: TrialResult;
    promptLevel: PromptLevel;
    note?: string | null;
    takePath?: string | null;
  }) => Promise<TrialRecord>;
  listTrials: (query: {
    patientId: string;
    from?: string | null;
    to?: string | null;
  }) => Promise<TrialRecord[]>;
  deleteTrial: (patientId: string, id: number) => Promise<void>;
};

export type ScenarioTrials = {
  trials: TrialRecord[];
  figure: string;
  busy: boolean;
  error: string | null;
  record: (result: TrialResult, promptLevel: PromptLevel, note: string) => Promise<boolean>;
  undo: () => Promise<void>;
};

/** Today's trials of one scenario for one client, with recording and undo of the last one. */
export function useScenarioTrials(
  store: TrialStore,
  patientId: string | null,
  levelId: number,
  takePath: string | null,
): ScenarioTrials {
  const [trials, setTrials] = useState<TrialRecord[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The client and scenario the shown trials belong to: answers for another one are dropped.
  const key = `${patientId ?? ''}/${levelId}`;
  const keyRef = useRef(key);
  useEffect(() => {
    keyRef.current = key;
  }, [key]);

  useEffect(() => {
    let current = true;
    setTrials([]);
    setError(null);
    if (!patientId) return;
    const today = dayKeyOf(new Date());
    store
      .listTrials({ patientId, ...rangeInstants({ from: today, to: today }) })
      .then((listed) => {
        if (current) setTrials(listed.filter((t) => t.levelId === levelId));
      })
      .catch(() => {
        if (current) setError("Today's trials could not be read.");
      });
    return () => {
      current = false;
    };
  }, [store, patientId, levelId]);

  const record = useCallback(
    async (result: TrialResult, promptLevel: PromptLevel, note: string) => {
      if (!patientId) return false;
      const asked = key;
      setBusy(true);
      try {
        const trimmed = note.trim();
        const stored = await store.recordTrial({
          patientId,
          levelId,
          result,
          promptLevel,
          note: trimmed === '' ? null : trimmed,
          takePath,
        });
        if (keyRef.current === asked) {
          setTrials((list) => [...list, stored]);
          setError(null);
        }
        return true;
      } catch {
        if (keyRef.current === asked) setError('The trial could not be saved. Try again.');
        return false;
      } finally {
        setBusy(false);
      }
    },
    [store, patientId, levelId, takePath, key],
  );

  const undo = useCallback(async () => {
    const last = trials[trials.length - 1];
    if (!patientId || !last) return;
    const asked = key;
    setBusy(true);
    try {
      await store.deleteTrial(patientId, last.id);
      if (keyRef.current === asked) setTrials((list) => list.filter((t) => t.id !== last.id));
    } catch {
      if (keyRef.current === asked) setError('The last trial could not be undone.');
    } finally {
      setBusy(false);
    }
  }, [store, patientId, trials, key]);

  return { trials, figure: runningFigure(trials), busy, error, record, undo };
}
