import { describe, expect, it } from 'vitest';
import type { GoalRecord } from '../domain/trial-records';
import { goalChartDays } from './goal-chart';

// Local noon, so that the phase starts fall on the days named whatever the time zone.
const noon = (day: string) => new Date(`${day}T12:00:00`).toISOString();

describe('goal chart', () => {
  it('gives each practice day in the range its phase and that phase’s criterion and level', () => {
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
    expect(goalChartDays(goal, { from: '2026-12-01', to: '2026-12-10' })).toEqual([
      { day: '2026-12-01', percent: 0, phase: 0, criterion: 80 },
      { day: '2026-12-02', percent: 25, phase: 0, criterion: 80 },
      { day: '2026-12-03', percent: 75, phase: 1, criterion: 60 },
    ]);
  });
});
