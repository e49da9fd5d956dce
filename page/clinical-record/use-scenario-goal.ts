import { useCallback, useEffect, useState } from 'react';
import type { GoalCriterion } from '../domain/goal-mastery';
import type { GoalRecord } from '../domain/trial-records';
import type { TrialStore } from '../domain/trial-store';

export type ScenarioGoal = {
  /** The scenario's goal not yet ended, or null. */
  goal: GoalRecord | null;
  error: string | null;
  save: (criterion: GoalCriterion) => Promise<boolean>;
  end: () => Promise<void>;
};

/**
 * The goal of one scenario for one client, read again whenever `trialsSeen` changes (a trial
 * scored or undone), so that its status follows the scoring.
 */
export function useScenarioGoal(
  store: TrialStore,
  patientId: string,
  levelId: number,
  trialsSeen: string,
  onRead?: (levelId: number, goal: GoalRecord | null) => void,
): ScenarioGoal {
  const key = `${patientId}/${levelId}`;
  const [held, setHeld] = useState<{ key: string; goal: GoalRecord | null; error: string | null }>({
    key: '',
    goal: null,
    error: null,
  });
  const [reads, setReads] = useState(0);
  const current = held.key === key ? held : { key, goal: null, error: null };

  useEffect(() => {
    let live = true;
    store
      .listGoals(patientId)
      .then((goals) => {
        const goal = goals.find((g) => g.levelId === levelId && g.endedAt === null) ?? null;
        if (!live) return;
        setHeld({ key, goal, error: null });
        onRead?.(levelId, goal);
      })
      .catch(() => {
        if (live) setHeld((h) => ({ ...h, key, error: 'The goal could not be read.' }));
      });
    return () => {
      live = false;
    };
  }, [store, patientId, levelId, key, trialsSeen, reads, onRead]);

  const save = useCallback(
    async (criterion: GoalCriterion) => {
      try {
        await store.setGoal({ patientId, levelId, ...criterion });
        setReads((n) => n + 1);
        return true;
      } catch {
        setHeld((h) => ({ ...h, key, error: 'The goal could not be saved. Try again.' }));
        return false;
      }
    },
    [store, patientId, levelId, key],
  );

  const end = useCallback(async () => {
    try {
      await store.endGoal(patientId, levelId);
      setHeld({ key, goal: null, error: null });
      setReads((n) => n + 1);
    } catch {
      setHeld((h) => ({ ...h, key, error: 'The goal could not be ended. Try again.' }));
    }
  }, [store, patientId, levelId, key]);

  return { goal: current.goal, error: current.error, save, end };
}
