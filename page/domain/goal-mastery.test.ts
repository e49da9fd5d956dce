import { describe, expect, it } from 'vitest';
import table from './goal-mastery-cases.json';
import {
  countTrial,
  localDayOfInstant,
  emptyPracticeDay,
  evaluateGoal,
  type GoalPhaseDays,
  type PracticeDay,
} from './goal-mastery';
import type { PromptLevel, TrialResult } from './trial-records';

// The host's tests read the same table, so that the two sides of the rule cannot drift.
type Case = {
  name: string;
  phases: GoalPhaseDays[];
  endDay?: string | null;
  days: { day: string; trials: [TrialResult, PromptLevel, number][] }[];
  expect: ReturnType<typeof evaluateGoal>;
};

function practiceDays(days: Case['days']): PracticeDay[] {
  return days.map(({ day, trials }) => {
    const tally = emptyPracticeDay(day);
    for (const [result, level, count] of trials) {
      for (let i = 0; i < count; i += 1) countTrial(tally, result, level);
    }
    return tally;
  });
}

describe('goal mastery', () => {
  it.each((table.cases as Case[]).map((c) => [c.name, c] as const))('%s', (_name, c) => {
    expect(evaluateGoal(c.phases, practiceDays(c.days), c.endDay ?? null)).toEqual(c.expect);
  });
});

describe('local practice days', () => {
  it('follow the clock across a change of daylight saving time', () => {
    const { timeZone, instants } = table.dayCases;
    const saved = process.env.TZ;
    process.env.TZ = timeZone;
    try {
      for (const { instant, day } of instants)
        expect([instant, localDayOfInstant(instant)]).toEqual([instant, day]);
    } finally {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    }
  });
});
