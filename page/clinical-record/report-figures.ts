import {
  maxSummaryNotes,
  promptLevels,
  type PromptLevel,
  type TrialRecord,
  type TrialResult,
  type TrialSummary,
} from '../domain/trial-records';
import { isCorrectResult, keptNote } from '../domain/trial-rules';
import { promptLabels } from './trial-labels';

// The figures of the clinical record, from trials and a range of days.
//
// Scoring rule: only "correct" counts as correct. "Partly correct", "incorrect" and "no response"
// all count as trials that were not correct, so every percentage is correct / all trials.
//
// Days: a trial belongs to the clinician's local calendar day of its `recordedAt` (the time zone
// of the computer), and a range names local days, both ends included.

/** A local calendar day, "YYYY-MM-DD". */
export type DayKey = string;

/** Local days, both ends included. */
export type DayRange = { from: DayKey; to: DayKey };

export type Tally = { trials: number; correct: number; percentCorrect: number | null };
export type DayFigure = Tally & { day: DayKey };
export type ScenarioFigure = Tally & { levelId: number };
export type PromptFigure = { promptLevel: PromptLevel; trials: number };
/** A prompt level's accuracy; null figures when the host did not say how many were correct. */
export type PromptTally = {
  promptLevel: PromptLevel;
  trials: number;
  correct: number | null;
  percentCorrect: number | null;
};
/** One practice day of the report's table: its figures and the prompt levels used that day. */
export type DayRow = DayFigure & { promptLevels: PromptFigure[] };
export type ReportNote = {
  id: number;
  day: DayKey;
  recordedAt: string;
  levelId: number;
  result: TrialResult;
  promptLevel: PromptLevel;
  note: string;
};

export type ProgressReport = Tally & {
  range: DayRange;
  practiceDays: number;
  perDay: DayFigure[];
  perScenario: ScenarioFigure[];
  promptLevels: PromptFigure[];
  /** The prompt levels used, in their fixed order, each with how many were correct. */
  promptAccuracy: PromptTally[];
  /** The practice days in order, as perDay, each with its prompt levels. */
  dayRows: DayRow[];
  notes: ReportNote[];
  /** Notes of the range beyond the first `maxSummaryNotes`, left out (absent when none). */
  moreNotes?: number;
};

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** The local day of a date. */
export function dayKeyOf(date: Date): DayKey {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** The local day of an ISO instant. */
export function localDayOf(recordedAt: string): DayKey {
  return dayKeyOf(new Date(recordedAt));
}

/** Local midnight at the start of the day. */
export function startOfDay(day: DayKey): Date {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d);
}

/** The day `days` later (earlier when negative), across month and daylight-saving changes. */
export function addDays(day: DayKey, days: number): DayKey {
  const start = startOfDay(day);
  return dayKeyOf(new Date(start.getFullYear(), start.getMonth(), start.getDate() + days));
}

/** Whether `text` is a real calendar day written "YYYY-MM-DD". */
export function isDayKey(text: string): boolean {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(text)) return false;
  return dayKeyOf(startOfDay(text)) === text;
}

/** The last `days` days up to and including `today`. */
export function lastDays(today: DayKey, days: number): DayRange {
  return { from: addDays(today, -(days - 1)), to: today };
}

/** The instants that `list_trials` takes for the range: from local midnight to the next one after `to`. */
export function rangeInstants(range: DayRange): { from: string; to: string } {
  return {
    from: startOfDay(range.from).toISOString(),
    to: startOfDay(addDays(range.to, 1)).toISOString(),
  };
}

/** Every day of the range in order. */
export function daysOf(range: DayRange): DayKey[] {
  const days: DayKey[] = [];
  for (let day = range.from; day <= range.to; day = addDays(day, 1)) days.push(day);
  return days;
}

export function percentOf(correct: number, trials: number): number | null {
  return trials === 0 ? null : Math.round((correct * 100) / trials);
}

function tally(trials: number, correct: number): Tally {
  return { trials, correct, percentCorrect: percentOf(correct, trials) };
}

const isoInstant = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

/**
 * localDayOf() for many instants of one range, without a Date for each: the range's local
 * midnights as instants in the same ISO form, which orders as text in time order, found by
 * binary search. Instants in another form or outside the range are left to localDayOf().
 */
export function rangeDayOf(range: DayRange): (recordedAt: string) => DayKey {
  const days = daysOf(range);
  const starts = days.map((day) => startOfDay(day).toISOString());
  const end = startOfDay(addDays(range.to, 1)).toISOString();
  return (recordedAt) => {
    if (days.length === 0 || recordedAt < starts[0] || recordedAt >= end) {
      return localDayOf(recordedAt);
    }
    if (!isoInstant.test(recordedAt)) return localDayOf(recordedAt);
    let low = 0;
    let high = starts.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (starts[mid] <= recordedAt) low = mid;
      else high = mid - 1;
    }
    return days[low];
  };
}

/**
 * The report's figures for the trials of the range (trials outside it are left out). Days and
 * scenarios ascend; prompt levels keep their fixed order and list only those used; notes are the
 * trials' non-empty notes, oldest first: the first `maxSummaryNotes`, the rest counted in
 * `moreNotes`.
 */
export function buildProgressReport(
  trials: readonly TrialRecord[],
  range: DayRange,
  dayOf: (recordedAt: string) => DayKey = rangeDayOf(range),
): ProgressReport {
  const byDay = new Map<DayKey, [number, number]>();
  const byScenario = new Map<number, [number, number]>();
  const byPrompt = new Map<PromptLevel, [number, number]>();
  const dayPrompts = new Map<DayKey, Map<PromptLevel, number>>();
  const notes: ReportNote[] = [];
  let count = 0;
  let correct = 0;
  const bump = <K>(map: Map<K, [number, number]>, key: K, hit: number) => {
    const entry = map.get(key);
    if (entry) {
      entry[0] += 1;
      entry[1] += hit;
    } else map.set(key, [1, hit]);
  };
  for (const trial of trials) {
    const day = dayOf(trial.recordedAt);
    if (day < range.from || day > range.to) continue;
    const hit = isCorrectResult(trial.result) ? 1 : 0;
    count += 1;
    correct += hit;
    bump(byDay, day, hit);
    bump(byScenario, trial.levelId, hit);
    bump(byPrompt, trial.promptLevel, hit);
    const used = dayPrompts.get(day) ?? new Map<PromptLevel, number>();
    used.set(trial.promptLevel, (used.get(trial.promptLevel) ?? 0) + 1);
    dayPrompts.set(day, used);
    const note = keptNote(trial.note);
    if (note !== null) {
      notes.push({
        id: trial.id,
        day,
        recordedAt: trial.recordedAt,
        levelId: trial.levelId,
        result: trial.result,
        promptLevel: trial.promptLevel,
        note,
      });
    }
  }
  const perDay = [...byDay]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([day, [n, c]]) => ({ day, ...tally(n, c) }));
  const perScenario = [...byScenario]
    .sort(([a], [b]) => a - b)
    .map(([levelId, [n, c]]) => ({ levelId, ...tally(n, c) }));
  notes.sort((a, b) => a.recordedAt.localeCompare(b.recordedAt) || a.id - b.id);
  const moreNotes = Math.max(0, notes.length - maxSummaryNotes);
  notes.length = Math.min(notes.length, maxSummaryNotes);
  const used = promptLevels.filter((level) => byPrompt.has(level));
  const inOrder = (counts: ReadonlyMap<PromptLevel, number> | undefined): PromptFigure[] =>
    promptLevels
      .filter((level) => counts?.has(level))
      .map((level) => ({ promptLevel: level, trials: counts?.get(level) ?? 0 }));
  return {
    range,
    ...tally(count, correct),
    practiceDays: perDay.length,
    perDay,
    perScenario,
    promptLevels: used.map((level) => ({ promptLevel: level, trials: byPrompt.get(level)![0] })),
    promptAccuracy: used.map((level) => {
      const [n, c] = byPrompt.get(level)!;
      return { promptLevel: level, ...tally(n, c) };
    }),
    dayRows: perDay.map((figure) => ({
      ...figure,
      promptLevels: inOrder(dayPrompts.get(figure.day)),
    })),
    notes,
    ...(moreNotes > 0 ? { moreNotes } : {}),
  };
}

/** Said below the listed notes when the range holds more than the report lists. */
export function moreNotesText(count: number): string {
  return count === 1
    ? '1 more note in this range is not shown.'
    : `${count.toLocaleString('en-US')} more notes in this range are not shown.`;
}

/** The instants `summarize_trials` takes for the range: each day's local midnight, and the end. */
export function rangeBounds(range: DayRange): string[] {
  const days = daysOf(range);
  return [...days, addDays(range.to, 1)].map((day) => startOfDay(day).toISOString());
}

/**
 * The report from the host's tallies of the range (asked with `rangeBounds(range)`): the same
 * figures as buildProgressReport() gives from the trials themselves.
 */
export function reportFromSummary(summary: TrialSummary, range: DayRange): ProgressReport {
  const days = daysOf(range);
  const perDay = summary.perDay.map(({ day, trials, correct }) => ({
    day: days[day],
    ...tally(trials, correct),
  }));
  const used = promptLevels
    .map((level) => summary.promptLevels.find((p) => p.promptLevel === level))
    .filter((p): p is TrialSummary['promptLevels'][number] => p !== undefined && p.trials > 0);
  const notes: ReportNote[] = summary.notes
    .filter(({ trial }) => keptNote(trial.note) !== null)
    .map(({ day, trial }) => ({
      id: trial.id,
      day: days[day],
      recordedAt: trial.recordedAt,
      levelId: trial.levelId,
      result: trial.result,
      promptLevel: trial.promptLevel,
      note: trial.note ?? '',
    }));
  return {
    range,
    ...tally(summary.trials, summary.correct),
    practiceDays: perDay.length,
    perDay,
    perScenario: summary.perScenario.map(({ levelId, trials, correct }) => ({
      levelId,
      ...tally(trials, correct),
    })),
    promptLevels: used.map((p) => ({ promptLevel: p.promptLevel, trials: p.trials })),
    promptAccuracy: used.map(({ promptLevel, trials, correct }) =>
      correct === undefined
        ? { promptLevel, trials, correct: null, percentCorrect: null }
        : { promptLevel, ...tally(trials, correct) },
    ),
    dayRows: summary.perDay.map(({ promptLevels: levels = [] }, i) => ({
      ...perDay[i],
      promptLevels: promptLevels.flatMap((level) =>
        levels
          .filter((p) => p.promptLevel === level && p.trials > 0)
          .map((p) => ({ promptLevel: p.promptLevel, trials: p.trials })),
      ),
    })),
    notes,
    ...(summary.moreNotes ? { moreNotes: summary.moreNotes } : {}),
  };
}

/** The running figure of one scenario's trials: "3 of 5 correct today, 60%". */
export function runningFigure(trials: readonly TrialRecord[]): string {
  if (trials.length === 0) return 'No trials yet today';
  const correct = trials.filter((t) => isCorrectResult(t.result)).length;
  return `${correct} of ${trials.length} correct today, ${percentOf(correct, trials.length)}%`;
}

/** The trials of one scenario on one local day, in the order given. */
export function trialsOfDay(
  trials: readonly TrialRecord[],
  levelId: number,
  day: DayKey,
  dayOf: (recordedAt: string) => DayKey = localDayOf,
): TrialRecord[] {
  return trials.filter((t) => t.levelId === levelId && dayOf(t.recordedAt) === day);
}

export type ChartBar = { day: DayKey; x: number; width: number; y: number; height: number };

/**
 * Bars of % correct per practice day, placed by the day's position in the range so that gaps
 * between practice days show. The plot spans `width` by `height`, 100% at the top.
 */
export function chartBars(
  report: Pick<ProgressReport, 'range' | 'perDay'>,
  width: number,
  height: number,
): ChartBar[] {
  const days = daysOf(report.range);
  const index = new Map(days.map((day, i) => [day, i]));
  const slot = width / Math.max(days.length, 1);
  const barWidth = Math.max(Math.min(slot * 0.7, 24), 1);
  return report.perDay.flatMap((figure) => {
    const at = index.get(figure.day);
    if (at === undefined || figure.percentCorrect === null) return [];
    const barHeight = (figure.percentCorrect / 100) * height;
    return [
      {
        day: figure.day,
        x: at * slot + (slot - barWidth) / 2,
        width: barWidth,
        y: height - barHeight,
        height: barHeight,
      },
    ];
  });
}

/** One line of the report's day-by-day table: a practice day, or a day with only a note. */
export type DayLine = DayRow & { note: string | null };

/**
 * The report's days in order: every practice day of the range with its note, and the days of
 * the range that have a practice note but no trials (with no figures), so that no note is
 * left out of the report.
 */
export function dayLines(
  rows: readonly DayRow[],
  notes: readonly { day: DayKey; note: string }[],
  range: DayRange,
): DayLine[] {
  const noted = new Map<DayKey, string>();
  for (const { day, note } of notes) {
    const kept = keptNote(note);
    if (kept !== null && day >= range.from && day <= range.to) noted.set(day, kept);
  }
  const lines: DayLine[] = rows.map((row) => ({ ...row, note: noted.get(row.day) ?? null }));
  for (const row of rows) noted.delete(row.day);
  for (const [day, note] of noted) {
    lines.push({ day, trials: 0, correct: 0, percentCorrect: null, promptLevels: [], note });
  }
  return lines.sort((a, b) => (a.day < b.day ? -1 : a.day > b.day ? 1 : 0));
}

/** The prompt levels of a day in words, one item a level: ["Independent 3", "Verbal 2"]. */
export function promptLevelsWords(levels: readonly PromptFigure[]): string[] {
  return levels.map((p) => `${promptLabels[p.promptLevel]} ${p.trials}`);
}
