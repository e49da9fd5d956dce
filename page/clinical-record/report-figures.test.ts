import { describe, expect, it } from 'vitest';
import type { PromptLevel, TrialRecord, TrialResult } from '../domain/trial-records';
import {
  addDays,
  buildProgressReport,
  chartBars,
  dayLines,
  isDayKey,
  lastDays,
  localDayOf,
  moreNotesText,
  promptLevelsWords,
  rangeBounds,
  rangeDayOf,
  reportFromSummary,
  runningFigure,
  trialsOfDay,
} from './report-figures';

let nextId = 1;
function trial(
  recordedAt: string,
  levelId: number,
  result: TrialResult,
  promptLevel: PromptLevel = 'independent',
  note: string | null = null,
): TrialRecord {
  return {
    id: nextId++,
    patientId: 'p1',
    levelId,
    result,
    promptLevel,
    note,
    takePath: null,
    recordedAt,
  };
}

// Days by the UTC date, so that the figures do not depend on the machine's time zone.
const utcDay = (iso: string) => iso.slice(0, 10);

// Scenario 3: 5 trials on two days, 3 correct (60%). Scenario 8: 3 trials, 1 correct (33%).
// One partly correct and one no response: neither counts as correct.
const fixture: TrialRecord[] = [
  trial('2026-12-01T09:00:00.000Z', 3, 'correct', 'verbal', 'needed a reminder'),
  trial('2026-12-01T09:05:00.000Z', 3, 'partly-correct', 'verbal'),
  trial('2026-12-01T09:10:00.000Z', 8, 'correct', 'model'),
  trial('2026-12-03T15:00:00.000Z', 3, 'correct', 'independent', 'first try!'),
  trial('2026-12-03T15:01:00.000Z', 3, 'correct', 'independent', '   '),
  trial('2026-12-03T15:02:00.000Z', 3, 'incorrect', 'gestural'),
  trial('2026-12-03T15:03:00.000Z', 8, 'no-response', 'physical'),
  trial('2026-12-03T15:04:00.000Z', 8, 'incorrect', 'model'),
  // Outside the range on both sides.
  trial('2026-11-30T23:59:59.999Z', 3, 'correct'),
  trial('2026-12-08T00:00:00.000Z', 3, 'incorrect'),
];

describe('buildProgressReport', () => {
  const report = buildProgressReport(fixture, { from: '2026-12-01', to: '2026-12-07' }, utcDay);

  it('counts trials, practice days and % correct with partly correct as not correct', () => {
    expect(report).toMatchObject({ trials: 8, correct: 4, percentCorrect: 50, practiceDays: 2 });
  });

  it('gives the figures per scenario and per day', () => {
    expect(report.perScenario).toEqual([
      { levelId: 3, trials: 5, correct: 3, percentCorrect: 60 },
      { levelId: 8, trials: 3, correct: 1, percentCorrect: 33 },
    ]);
    expect(report.perDay).toEqual([
      { day: '2026-12-01', trials: 3, correct: 2, percentCorrect: 67 },
      { day: '2026-12-03', trials: 5, correct: 2, percentCorrect: 40 },
    ]);
  });

  it('lists the prompt levels used in their fixed order, and the non-blank notes', () => {
    expect(report.promptLevels).toEqual([
      { promptLevel: 'independent', trials: 2 },
      { promptLevel: 'gestural', trials: 1 },
      { promptLevel: 'verbal', trials: 2 },
      { promptLevel: 'model', trials: 2 },
      { promptLevel: 'physical', trials: 1 },
    ]);
    expect(report.notes.map((n) => [n.day, n.levelId, n.note])).toEqual([
      ['2026-12-01', 3, 'needed a reminder'],
      ['2026-12-03', 3, 'first try!'],
    ]);
  });

  it('gives the accuracy of each prompt level and the prompt levels of each day', () => {
    expect(report.promptAccuracy).toEqual([
      { promptLevel: 'independent', trials: 2, correct: 2, percentCorrect: 100 },
      { promptLevel: 'gestural', trials: 1, correct: 0, percentCorrect: 0 },
      { promptLevel: 'verbal', trials: 2, correct: 1, percentCorrect: 50 },
      { promptLevel: 'model', trials: 2, correct: 1, percentCorrect: 50 },
      { promptLevel: 'physical', trials: 1, correct: 0, percentCorrect: 0 },
    ]);
    expect(report.dayRows.map((row) => [row.day, row.percentCorrect, row.promptLevels])).toEqual([
      [
        '2026-12-01',
        67,
        [
          { promptLevel: 'verbal', trials: 2 },
          { promptLevel: 'model', trials: 1 },
        ],
      ],
      [
        '2026-12-03',
        40,
        [
          { promptLevel: 'independent', trials: 2 },
          { promptLevel: 'gestural', trials: 1 },
          { promptLevel: 'model', trials: 1 },
          { promptLevel: 'physical', trials: 1 },
        ],
      ],
    ]);
  });

  it("gives no accuracy, rather than 0%, from a host that does not count a level's correct trials", () => {
    const fromHost = reportFromSummary(
      {
        trials: 2,
        correct: 1,
        perDay: [{ day: 0, trials: 2, correct: 1 }],
        perScenario: [{ levelId: 3, trials: 2, correct: 1 }],
        promptLevels: [{ promptLevel: 'verbal', trials: 2 }],
        notes: [],
      },
      { from: '2026-12-01', to: '2026-12-01' },
    );
    expect(fromHost.promptAccuracy).toEqual([
      { promptLevel: 'verbal', trials: 2, correct: null, percentCorrect: null },
    ]);
    expect(fromHost.dayRows).toEqual([
      { day: '2026-12-01', trials: 2, correct: 1, percentCorrect: 50, promptLevels: [] },
    ]);
  });

  it("gives the same report from the host's tallies of the range", () => {
    const noted = (i: number) => ({ day: i < 2 ? 0 : 2, trial: fixture[i] });
    const fromHost = reportFromSummary(
      {
        trials: 8,
        correct: 4,
        perDay: [
          {
            day: 0,
            trials: 3,
            correct: 2,
            promptLevels: [
              { promptLevel: 'verbal', trials: 2 },
              { promptLevel: 'model', trials: 1 },
            ],
          },
          {
            day: 2,
            trials: 5,
            correct: 2,
            // Out of their fixed order too.
            promptLevels: [
              { promptLevel: 'physical', trials: 1 },
              { promptLevel: 'independent', trials: 2 },
              { promptLevel: 'gestural', trials: 1 },
              { promptLevel: 'model', trials: 1 },
            ],
          },
        ],
        perScenario: [
          { levelId: 3, trials: 5, correct: 3 },
          { levelId: 8, trials: 3, correct: 1 },
        ],
        // Out of their fixed order, as a host might send them.
        promptLevels: [
          { promptLevel: 'physical', trials: 1, correct: 0 },
          { promptLevel: 'model', trials: 2, correct: 1 },
          { promptLevel: 'verbal', trials: 2, correct: 1 },
          { promptLevel: 'gestural', trials: 1, correct: 0 },
          { promptLevel: 'independent', trials: 2, correct: 2 },
        ],
        // The blank note (index 4) is left out, as the list's report leaves it out.
        notes: [noted(0), noted(3), noted(4)],
      },
      { from: '2026-12-01', to: '2026-12-07' },
    );
    expect(fromHost).toEqual(report);
  });

  it('lists the first 500 notes of a long record and counts the rest, as the host does', () => {
    const many = Array.from({ length: 503 }, (_, i) =>
      trial(
        new Date(Date.UTC(2026, 11, 2, 9, 0, 0, i)).toISOString(),
        4,
        'correct',
        'verbal',
        `n${i}`,
      ),
    );
    const range = { from: '2026-12-01', to: '2026-12-07' };
    const listed = buildProgressReport(many, range, utcDay);
    expect(listed.trials).toBe(503);
    expect(listed.notes).toHaveLength(500);
    expect(listed.notes[499].note).toBe('n499');
    expect(listed.moreNotes).toBe(3);
    const fromHost = reportFromSummary(
      {
        trials: 503,
        correct: 503,
        perDay: [
          {
            day: 1,
            trials: 503,
            correct: 503,
            promptLevels: [{ promptLevel: 'verbal', trials: 503 }],
          },
        ],
        perScenario: [{ levelId: 4, trials: 503, correct: 503 }],
        promptLevels: [{ promptLevel: 'verbal', trials: 503, correct: 503 }],
        notes: many.slice(0, 500).map((t) => ({ day: 1, trial: t })),
        moreNotes: 3,
      },
      range,
    );
    expect(fromHost).toEqual({ ...listed, perDay: fromHost.perDay });
    expect(fromHost.moreNotes).toBe(3);
  });

  it.each([
    [1, '1 more note in this range is not shown.'],
    [1234, '1,234 more notes in this range are not shown.'],
  ])('says how many notes it left out (%i)', (count, text) => {
    expect(moreNotesText(count)).toBe(text);
  });

  it('gives no percentage, rather than 0%, for a range without trials', () => {
    const empty = buildProgressReport(fixture, { from: '2026-10-01', to: '2026-10-31' }, utcDay);
    expect(empty).toMatchObject({ trials: 0, percentCorrect: null, practiceDays: 0 });
    expect(empty.perDay).toEqual([]);
  });

  it("buckets by the clinician's local day by default", () => {
    // 23:30 UTC is already the next day east of Greenwich and still the same day west of it;
    // the test machine's zone decides, so compare with the local calendar itself.
    const late = trial('2026-12-01T23:30:00.000Z', 5, 'correct');
    const local = new Date(late.recordedAt);
    const day = `${local.getFullYear()}-${String(local.getMonth() + 1).padStart(2, '0')}-${String(local.getDate()).padStart(2, '0')}`;
    const r = buildProgressReport([late], { from: day, to: day });
    expect(r.perDay.map((d) => d.day)).toEqual([day]);
  });
});

describe('rangeDayOf', () => {
  const range = { from: '2026-03-27', to: '2026-04-02' };
  const dayOf = rangeDayOf(range);
  const midnight = (day: string) => new Date(`${day}T00:00:00`).getTime();
  // Each local midnight of the range (and of the days around it), a millisecond either side,
  // midday, and instants in another form: the same days as localDayOf() gives.
  const instants = ['2026-03-26', '2026-03-27', '2026-03-29', '2026-04-01', '2026-04-03']
    .flatMap((day) => [-1, 0, 1, 12 * 3_600_000].map((ms) => midnight(day) + ms))
    .map((time) => new Date(time).toISOString())
    .concat(['2026-03-30T10:00:00Z', '2026-03-30T10:00:00.000+02:00', '1999-01-01T00:00:00.000Z']);
  it.each(instants)('%s', (instant) => {
    expect(dayOf(instant)).toBe(localDayOf(instant));
  });
});

describe('rangeBounds', () => {
  it("gives each day's local midnight and the end of the last day", () => {
    const bounds = rangeBounds({ from: '2026-12-30', to: '2027-01-01' });
    expect(bounds).toEqual(
      ['2026-12-30', '2026-12-31', '2027-01-01', '2027-01-02'].map((day) =>
        new Date(`${day}T00:00:00`).toISOString(),
      ),
    );
  });
});

describe('days', () => {
  it.each([
    ['2026-12-14', -29, '2026-11-15'],
    ['2026-03-01', -1, '2026-02-28'],
    ['2024-02-28', 1, '2024-02-29'],
    ['2026-12-31', 1, '2027-01-01'],
  ])('%s %+d days is %s', (day, n, expected) => {
    expect(addDays(day, n)).toBe(expected);
  });

  it('makes the default range the last 30 days including today', () => {
    expect(lastDays('2026-12-14', 30)).toEqual({ from: '2026-11-15', to: '2026-12-14' });
  });

  it.each([
    ['2026-12-14', true],
    ['2026-02-30', false],
    ['2026-1-4', false],
    ['2026-12-14T00:00', false],
    ['../../etc', false],
  ])('%s is a day: %s', (text, expected) => {
    expect(isDayKey(text)).toBe(expected);
  });
});

describe('running figure', () => {
  it.each<[TrialResult[], string]>([
    [[], 'No trials yet today'],
    [['correct', 'correct', 'incorrect', 'correct', 'partly-correct'], '3 of 5 correct today, 60%'],
    [['no-response'], '0 of 1 correct today, 0%'],
  ])('%j gives %s', (results, text) => {
    const trials = results.map((r) => trial('2026-12-14T10:00:00.000Z', 2, r));
    expect(runningFigure(trials)).toBe(text);
  });

  it("takes one scenario's trials of one day", () => {
    const picked = trialsOfDay(fixture, 8, '2026-12-03', utcDay);
    expect(picked.map((t) => t.result)).toEqual(['no-response', 'incorrect']);
  });
});

describe('chartBars', () => {
  it('places each practice day by its position in the range, 100% at the top', () => {
    const bars = chartBars(
      {
        range: { from: '2026-12-01', to: '2026-12-04' },
        perDay: [
          { day: '2026-12-01', trials: 2, correct: 2, percentCorrect: 100 },
          { day: '2026-12-04', trials: 4, correct: 1, percentCorrect: 25 },
        ],
      },
      400,
      200,
    );
    expect(bars).toEqual([
      { day: '2026-12-01', x: 38, width: 24, y: 0, height: 200 },
      { day: '2026-12-04', x: 338, width: 24, y: 150, height: 50 },
    ]);
  });
});

describe('dayLines', () => {
  const rows = [
    { day: '2026-12-01', trials: 2, correct: 0, percentCorrect: 0, promptLevels: [] },
    {
      day: '2026-12-03',
      trials: 3,
      correct: 3,
      percentCorrect: 100,
      promptLevels: [
        { promptLevel: 'independent' as const, trials: 2 },
        { promptLevel: 'model' as const, trials: 1 },
      ],
    },
  ];

  it("gives each practice day its note and keeps a noted day without trials, in the range's order", () => {
    const lines = dayLines(
      rows,
      [
        { day: '2026-11-30', note: 'before the range' },
        { day: '2026-12-02', note: 'Ill, practised at home' },
        { day: '2026-12-03', note: 'Best day' },
        { day: '2026-12-04', note: '   ' },
        { day: '2026-12-08', note: 'after the range' },
      ],
      { from: '2026-12-01', to: '2026-12-07' },
    );
    expect(lines.map((l) => [l.day, l.trials, l.percentCorrect, l.note])).toEqual([
      ['2026-12-01', 2, 0, null],
      ['2026-12-02', 0, null, 'Ill, practised at home'],
      ['2026-12-03', 3, 100, 'Best day'],
    ]);
    expect(promptLevelsWords(lines[2].promptLevels)).toEqual(['Independent 2', 'Model 1']);
  });
});
