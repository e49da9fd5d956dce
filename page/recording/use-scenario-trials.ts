import { useCallback, useEffect, useState } from 'react';
import type { PromptLevel, TrialRecord, TrialResult } from '../host-access/trial-records';
import { dayKeyOf, rangeInstants, runningFigure } from '../domain/progress-report';
import type { TrialStore } from '../domain/trial-store';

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
  // Trials and errors belong to one client and scenario: after a change of either, what was
  // shown or answered for the earlier one is dropped.
  const key = `${patientId ?? ''}/${levelId}`;
  const [held, setHeld] = useState<{ key: string; trials: TrialRecord[]; error: string | null }>({
    key: '',
    trials: [],
    error: null,
  });
  const [busy, setBusy] = useState(false);
  const current = held.key === key ? held : { key, trials: [], error: null };
  const update = useCallback(
    (forKey: string, change: (entry: typeof held) => Partial<typeof held>) =>
      setHeld((entry) => {
        const base = entry.key === forKey ? entry : { key: forKey, trials: [], error: null };
        return { ...base, ...change(base) };
      }),
    [],
  );

  useEffect(() => {
    let live = true;
    if (!patientId) return;
    const today = dayKeyOf(new Date());
    store
      .listTrials({ patientId, ...rangeInstants({ from: today, to: today }) })
      .then((listed) => {
        if (live) update(key, () => ({ trials: listed.filter((t) => t.levelId === levelId) }));
      })
      .catch(() => {
        if (live) update(key, () => ({ error: "Today's trials could not be read." }));
      });
    return () => {
      live = false;
    };
  }, [store, patientId, levelId, key, update]);

  const record = useCallback(
    async (result: TrialResult, promptLevel: PromptLevel, note: string) => {
      if (!patientId) return false;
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
        update(key, (entry) => ({ trials: [...entry.trials, stored], error: null }));
        return true;
      } catch {
        update(key, () => ({ error: 'The trial could not be saved. Try again.' }));
        return false;
      } finally {
        setBusy(false);
      }
    },
    [store, patientId, levelId, takePath, key, update],
  );

  const last = current.trials[current.trials.length - 1];
  const undo = useCallback(async () => {
    if (!patientId || !last) return;
    setBusy(true);
    try {
      await store.deleteTrial(patientId, last.id);
      update(key, (entry) => ({ trials: entry.trials.filter((t) => t.id !== last.id) }));
    } catch {
      update(key, () => ({ error: 'The last trial could not be undone.' }));
    } finally {
      setBusy(false);
    }
  }, [store, patientId, last, key, update]);

  const trials = current.trials;
  return { trials, figure: runningFigure(trials), busy, error: current.error, record, undo };
}
