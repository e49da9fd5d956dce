import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { PromptLevel, TrialRecord, TrialResult } from '../domain/trial-records';
import { dayKeyOf, rangeInstants, runningFigure, startOfDay, type DayKey } from './report-figures';
import { shortDay } from './goal-words';
import type { TrialStore } from '../domain/trial-store';
import { keptNote } from '../domain/trial-rules';

export type ScenarioTrials = {
  trials: TrialRecord[];
  figure: string;
  busy: boolean;
  error: string | null;
  record: (result: TrialResult, promptLevel: PromptLevel, note: string) => Promise<boolean>;
  undo: () => Promise<void>;
  /** Deletes any one trial of the list. */
  remove: (id: number) => Promise<void>;
};

/**
 * One day's trials of one scenario for one client (today's unless `day` names an earlier one:
 * a missed practice, a paper data sheet), with recording and undo of the last one.
 */
export function useScenarioTrials(
  store: TrialStore,
  patientId: string | null,
  levelId: number,
  takePath: string | null,
  day: DayKey | null = null,
): ScenarioTrials {
  // Trials and errors belong to one client, scenario and day: after a change of any, what was
  // shown or answered for the earlier one is dropped.
  const today = dayKeyOf(new Date());
  const shownDay = day && day < today ? day : null;
  const key = `${patientId ?? ''}/${levelId}/${shownDay ?? 'today'}`;
  const [held, setHeld] = useState<{ key: string; trials: TrialRecord[]; error: string | null }>({
    key: '',
    trials: [],
    error: null,
  });
  // Scores and undos run one after another in the order pressed, so that quick key presses are
  // all kept and an undo takes back the trial scored just before it.
  const [pending, setPending] = useState(0);
  const queue = useRef<Promise<unknown>>(Promise.resolve());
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
    const listedDay = shownDay ?? dayKeyOf(new Date());
    store
      .listTrials({ patientId, ...rangeInstants({ from: listedDay, to: listedDay }) })
      .then((listed) => {
        if (live) update(key, () => ({ trials: listed.filter((t) => t.levelId === levelId) }));
      })
      .catch(() => {
        if (live) update(key, () => ({ error: "Today's trials could not be read." }));
      });
    return () => {
      live = false;
    };
  }, [store, patientId, levelId, shownDay, key, update]);

  const latest = useRef(current.trials);
  useLayoutEffect(() => {
    latest.current = current.trials;
  });
  const enqueue = useCallback(<T>(task: () => Promise<T>): Promise<T> => {
    setPending((n) => n + 1);
    const run = queue.current.then(task).finally(() => setPending((n) => n - 1));
    queue.current = run.catch(() => undefined);
    return run;
  }, []);

  const record = useCallback(
    (result: TrialResult, promptLevel: PromptLevel, note: string) =>
      enqueue(async () => {
        if (!patientId) return false;
        try {
          const stored = await store.recordTrial({
            patientId,
            levelId,
            result,
            promptLevel,
            note: keptNote(note),
            takePath,
            // An earlier day's trial is kept at that day's local noon.
            practisedAt: shownDay
              ? new Date(startOfDay(shownDay).getTime() + 12 * 3600_000).toISOString()
              : null,
          });
          latest.current = [...latest.current, stored];
          update(key, (entry) => ({ trials: [...entry.trials, stored], error: null }));
          return true;
        } catch {
          update(key, () => ({ error: 'The trial could not be saved. Try again.' }));
          return false;
        }
      }),
    [enqueue, store, patientId, levelId, takePath, shownDay, key, update],
  );

  const undo = useCallback(
    () =>
      enqueue(async () => {
        const last = latest.current[latest.current.length - 1];
        if (!patientId || !last) return;
        try {
          await store.deleteTrial(patientId, last.id);
          latest.current = latest.current.filter((t) => t.id !== last.id);
          update(key, (entry) => ({ trials: entry.trials.filter((t) => t.id !== last.id) }));
        } catch {
          update(key, () => ({ error: 'The last trial could not be undone.' }));
        }
      }),
    [enqueue, store, patientId, key, update],
  );

  const remove = useCallback(
    (id: number) =>
      enqueue(async () => {
        if (!patientId) return;
        try {
          await store.deleteTrial(patientId, id);
          latest.current = latest.current.filter((t) => t.id !== id);
          update(key, (entry) => ({ trials: entry.trials.filter((t) => t.id !== id) }));
        } catch {
          update(key, () => ({ error: 'The trial could not be deleted.' }));
        }
      }),
    [enqueue, store, patientId, key, update],
  );

  const trials = current.trials;
  const busy = pending > 0;
  const figure = runningFigure(trials);
  return {
    trials,
    figure: shownDay ? figure.replace('today', `on ${shortDay(shownDay)}`) : figure,
    busy,
    error: current.error,
    record,
    undo,
    remove,
  };
}
