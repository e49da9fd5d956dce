import type { GoalPhaseRecord, GoalRecord } from '../domain/trial-records';
import { promptLabels } from './trial-labels';

// A goal in the clinician's words: its criterion, baseline and status.

const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** "Dec 2" for the local day "2026-12-02". */
export function shortDay(day: string): string {
  const [, month, date] = day.split('-').map(Number);
  return `${months[month - 1]} ${date}`;
}

export function criterionText(phase: GoalPhaseRecord): string {
  const level =
    phase.promptLevel === 'independent'
      ? 'Independent'
      : `${promptLabels[phase.promptLevel]} or less support`;
  const days = phase.days === 1 ? '1 practice day' : `${phase.days} consecutive practice days`;
  return `At least ${phase.percent} % correct (${level}) on ${days} with at least ${phase.minTrials} trials each`;
}

export function baselineText(goal: GoalRecord): string {
  const baseline = goal.baseline;
  if (!baseline) return 'Baseline: no practice day yet';
  const percent = Math.round((baseline.correct * 100) / baseline.trials);
  return `Baseline: ${percent} % (${baseline.correct} of ${baseline.trials}), ${shortDay(baseline.day)}`;
}

/** "Latest day: 60 % (3 of 5), Dec 14", in the form of the baseline. */
export function latestDayText(latest: { day: string; trials: number; correct: number } | null) {
  if (!latest) return 'Latest day: no practice day yet';
  const percent = Math.round((latest.correct * 100) / latest.trials);
  return `Latest day: ${percent} % (${latest.correct} of ${latest.trials}), ${shortDay(latest.day)}`;
}

export function statusText(goal: GoalRecord): string {
  const current = goal.phases[goal.phases.length - 1];
  if (goal.status === 'mastered' && goal.masteredOn) {
    const below = goal.belowSince ? ` · below criterion since ${shortDay(goal.belowSince)}` : '';
    return `Mastered on ${shortDay(goal.masteredOn)}${below}`;
  }
  if (goal.status === 'in-progress') {
    return `In progress: ${goal.daysMet} of ${current?.days ?? 0} days met`;
  }
  return 'Not started';
}
