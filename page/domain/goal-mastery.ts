import { promptLevels, type PromptLevel, type TrialResult } from './trial-records';
import { isCorrectResult } from './trial-rules';

// The mastery rule of a goal, over the practice days of its scenario. The host's list_goals
// applies the same rule; both are tested against goal-mastery-cases.json.
//
// A day meets the criterion when at least `percent` % of its trials were correct at a prompt
// level no more supportive than `promptLevel` (levels ordered Independent, Gestural, Verbal,
// Model, Physical). A day with fewer than `minTrials` trials neither counts nor breaks the run.
// The goal is mastered on the day that completes `days` consecutive days met; mastery is kept,
// but two or more days below the criterion at the end mark it "below criterion since" the first.
// A change of criterion is a new phase: its run starts afresh on its own start day.

/** A local calendar day, "YYYY-MM-DD". */
type Day = string;

export type GoalCriterion = {
  percent: number;
  promptLevel: PromptLevel;
  days: number;
  minTrials: number;
};

/** A criterion from its start day on (until the next phase starts). */
export type GoalPhaseDays = GoalCriterion & { startDay: Day };

/** One practice day's trials: how many, and how many correct at each prompt level. */
export type PracticeDay = { day: Day; trials: number; correctByLevel: number[] };

export type GoalState = 'not-started' | 'in-progress' | 'mastered';

export type GoalProgress = {
  state: GoalState;
  /** Days met in the current run; `days` once mastered. */
  daysMet: number;
  masteredOn: Day | null;
  belowSince: Day | null;
  /** The first practice day on or after the goal's start, by its first criterion. */
  baseline: { day: Day; trials: number; correct: number } | null;
};

export const defaultCriterion: GoalCriterion = {
  percent: 80,
  promptLevel: 'independent',
  days: 3,
  minTrials: 5,
};

/** Adds one trial to the day's tally. */
export function countTrial(
  day: PracticeDay,
  result: TrialResult,
  promptLevel: PromptLevel,
): PracticeDay {
  day.trials += 1;
  const level = promptLevels.indexOf(promptLevel);
  if (isCorrectResult(result) && level >= 0) day.correctByLevel[level] += 1;
  return day;
}

export function emptyPracticeDay(day: Day): PracticeDay {
  return { day, trials: 0, correctByLevel: promptLevels.map(() => 0) };
}

/** Correct trials at the criterion's prompt level or a less supportive one. */
export function correctAtLevel(day: PracticeDay, promptLevel: PromptLevel): number {
  const limit = promptLevels.indexOf(promptLevel);
  return day.correctByLevel.slice(0, limit + 1).reduce((sum, n) => sum + n, 0);
}

export function meetsCriterion(day: PracticeDay, criterion: GoalCriterion): boolean {
  return correctAtLevel(day, criterion.promptLevel) * 100 >= criterion.percent * day.trials;
}

/**
 * The goal's progress from its phases (oldest first) and the scenario's practice days
 * (ascending, one entry per day); days after `endDay` are left out.
 */
export function evaluateGoal(
  phases: readonly GoalPhaseDays[],
  days: readonly PracticeDay[],
  endDay: Day | null = null,
): GoalProgress {
  const first = phases[0];
  const current = phases[phases.length - 1];
  const within = days.filter(
    (d) => first && d.day >= first.startDay && (endDay === null || d.day <= endDay) && d.trials > 0,
  );
  const start = within[0];
  const baseline = start
    ? { day: start.day, trials: start.trials, correct: correctAtLevel(start, first.promptLevel) }
    : null;
  const progress: GoalProgress = {
    state: 'not-started',
    daysMet: 0,
    masteredOn: null,
    belowSince: null,
    baseline,
  };
  if (!current) return progress;
  let run = 0;
  let below = 0;
  let belowStart: Day | null = null;
  for (const day of within) {
    if (day.day < current.startDay) continue;
    progress.state = progress.state === 'not-started' ? 'in-progress' : progress.state;
    if (day.trials < current.minTrials) continue;
    const met = meetsCriterion(day, current);
    if (progress.masteredOn === null) {
      run = met ? run + 1 : 0;
      if (run >= current.days) {
        progress.masteredOn = day.day;
        progress.state = 'mastered';
      }
    } else if (met) {
      below = 0;
      belowStart = null;
    } else {
      below += 1;
      belowStart ??= day.day;
    }
  }
  progress.daysMet = progress.masteredOn ? current.days : run;
  progress.belowSince = below >= 2 ? belowStart : null;
  return progress;
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** The local calendar day (the computer's time zone) of an ISO instant. */
export function localDayOfInstant(instant: string): Day {
  const date = new Date(instant);
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** The scenario's practice days from its trials, oldest first. */
export function practiceDaysOf(
  trials: readonly { recordedAt: string; result: TrialResult; promptLevel: PromptLevel }[],
): PracticeDay[] {
  const days: PracticeDay[] = [];
  for (const trial of trials) {
    const day = localDayOfInstant(trial.recordedAt);
    if (days.length === 0 || days[days.length - 1].day !== day) days.push(emptyPracticeDay(day));
    countTrial(days[days.length - 1], trial.result, trial.promptLevel);
  }
  return days;
}
