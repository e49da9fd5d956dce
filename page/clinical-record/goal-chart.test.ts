import { describe, expect, it } from 'vitest';
import type { GoalRecord } from '../domain/trial-records';
import { goalChartDays, latestGoalDay } from './goal-chart';
import { latestDayText } from './goal-words';

// Local noon, so that the phase starts fall on the days named whatever the time zone.
const noon = (day: string) => new Date(`${day}T12:00:00`).toISOString();

describe('goal chart', () => {
  const goal: GoalRecord = {
    goalId: 1,
    levelId: 3,
    phases: [
      {
        startedAt: noon('2026-12-01'),
        percent: 80,
        promptLevel: 'independent',
        days: 3,
        minTrials: 5,
      },
      {
        startedAt: noon('2026-12-03'),
        percent: 60,
        promptLevel: 'verbal',
        days: 3,
        minTrials: 5,
      },
    ],
    endedAt: null,
    baseline: null,
    status: 'in-progress',
    daysMet: 0,
    masteredOn: null,
    belowSince: null,
    practiceDays: [
      { day: '2026-12-01', trials: 4, correctByLevel: [0, 0, 0, 0, 0] },
      { day: '2026-12-02', trials: 4, correctByLevel: [1, 0, 2, 0, 0] },
      { day: '2026-12-03', trials: 4, correctByLevel: [1, 0, 2, 0, 0] },
      { day: '2026-12-20', trials: 4, correctByLevel: [4, 0, 0, 0, 0] },
    ],
  };
  it('gives each practice day in the range its phase and that phase’s criterion and level', () => {
    expect(goalChartDays(goal, { from: '2026-12-01', to: '2026-12-10' })).toEqual([
      { day: '2026-12-01', percent: 0, phase: 0, criterion: 80 },
      { day: '2026-12-02', percent: 25, phase: 0, criterion: 80 },
      { day: '2026-12-03', percent: 75, phase: 1, criterion: 60 },
    ]);
  });

  it('says how the latest practice day up to the range’s end went, by the criterion of its phase', () => {
    expect(latestDayText(latestGoalDay(goal, '2026-12-10'))).toBe(
      'Latest day: 75 % (3 of 4), Dec 3',
    );
    expect(latestDayText(latestGoalDay(goal, '2026-12-31'))).toBe(
      'Latest day: 100 % (4 of 4), Dec 20',
    );
    expect(latestDayText(latestGoalDay(goal, '2026-11-30'))).toBe(
      'Latest day: no practice day yet',
    );
  });
});
