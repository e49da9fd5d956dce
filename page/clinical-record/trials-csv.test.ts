import { describe, expect, it } from 'vitest';
import type { GoalRecord, TrialRecord } from '../domain/trial-records';
import { csvCell, trialsCsv } from './trials-csv';

const trial = (id: number, recordedAt: string, note: string | null, levelId = 3): TrialRecord => ({
  id,
  patientId: 'p1',
  levelId,
  result: 'correct',
  promptLevel: 'verbal',
  note,
  takePath: null,
  recordedAt,
});

/** A strict RFC 4180 reader: quoted fields, doubled quotes, CRLF records. */
function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let i = 0;
  while (i < text.length) {
    let field = '';
    if (text[i] === '"') {
      i += 1;
      for (;;) {
        if (i >= text.length) throw new Error('unterminated quote');
        if (text[i] === '"' && text[i + 1] === '"') {
          field += '"';
          i += 2;
        } else if (text[i] === '"') {
          i += 1;
          break;
        } else {
          field += text[i];
          i += 1;
        }
      }
    } else {
      while (i < text.length && text[i] !== ',' && text[i] !== '\r') {
        if (text[i] === '"' || text[i] === '\n') throw new Error(`stray ${text[i]} at ${i}`);
        field += text[i];
        i += 1;
      }
    }
    row.push(field);
    if (text[i] === ',') {
      i += 1;
    } else if (text.startsWith('\r\n', i)) {
      rows.push(row);
      row = [];
      i += 2;
    } else {
      throw new Error(`unexpected ${text[i]} at ${i}`);
    }
  }
  return rows;
}

describe('trials CSV', () => {
  it.each([
    ['plain', 'plain'],
    ['a, b', '"a, b"'],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    ['=1+1', "'=1+1"],
    ['+1', "'+1"],
    ['-2', "'-2"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['=HYPERLINK("x")', `"'=HYPERLINK(""x"")"`],
    ['\t=1', "'\t=1"],
    ['', ''],
  ])('writes %j as %j', (text, cell) => {
    expect(csvCell(text)).toBe(cell);
  });

  it('writes one row per trial that a strict reader gives back, with the goal phase', () => {
    const goals: GoalRecord[] = [
      {
        goalId: 1,
        levelId: 3,
        phases: [
          {
            startedAt: '2026-12-01T00:00:00.000Z',
            percent: 80,
            promptLevel: 'independent',
            days: 3,
            minTrials: 5,
          },
          {
            startedAt: '2026-12-10T00:00:00.000Z',
            percent: 90,
            promptLevel: 'independent',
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
        practiceDays: [],
      },
    ];
    const text = trialsCsv(
      [
        trial(1, '2026-11-30T12:00:00.000Z', null),
        trial(2, '2026-12-02T12:00:00.000Z', '=cmd|"/c calc"!A1, then "ok"\nnext'),
        trial(3, '2026-12-11T12:00:00.000Z', 'Ça va 👋', 3),
        trial(4, '2026-12-11T13:00:00.000Z', null, 8),
      ],
      (levelId) => `Video ${levelId}, "title"`,
      goals,
    );
    const rows = parseCsv(text);
    expect(rows[0]).toEqual([
      'Date',
      'Time',
      'Scenario',
      'Title',
      'Result',
      'Prompt level',
      'Note',
      'Goal phase',
    ]);
    expect(rows).toHaveLength(5);
    expect(rows.every((row) => row.length === 8)).toBe(true);
    expect(rows.map((row) => row[7])).toEqual(['Goal phase', '', '1', '2', '']);
    expect(rows[2][6]).toBe(`'=cmd|"/c calc"!A1, then "ok"\nnext`);
    expect(rows[3][6]).toBe('Ça va 👋');
    expect(rows[1].slice(2, 6)).toEqual(['3', 'Video 3, "title"', 'Correct', 'Verbal']);
  });
});
