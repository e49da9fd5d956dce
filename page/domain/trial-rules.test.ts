import { describe, expect, it } from 'vitest';
import table from './trial-rule-cases.json';
import { isCorrectResult, isNoteWithinLength, keptNote } from './trial-rules';
import {
  maxPracticeNoteLength,
  maxTrialNoteLength,
  promptLevels,
  trialResults,
} from './trial-records';
import { localDayOfInstant } from './goal-mastery';

// The host's tests read the same table, so that the two sides of a trial's rules cannot drift.
describe('the rules of a trial', () => {
  it('name the same results and prompt levels, in order, and one result as correct', () => {
    expect(trialResults).toEqual(table.results);
    expect(promptLevels).toEqual(table.promptLevels);
    expect(trialResults.filter(isCorrectResult)).toEqual(table.correctResults);
    expect([maxTrialNoteLength, maxPracticeNoteLength]).toEqual([
      table.maxNoteCharacters,
      table.maxNoteCharacters,
    ]);
  });

  it.each(table.notes.map((c) => [c.name, c] as const))('keep %s', (_name, c) => {
    expect(keptNote(c.given)).toBe(c.kept);
  });

  it.each(table.noteLengths.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const padding = c.padding ?? '';
    expect(isNoteWithinLength(keptNote(padding + c.character.repeat(c.count) + padding))).toBe(
      c.kept,
    );
  });
});

describe('practice days', () => {
  it('give each instant its local day across both changes of daylight saving time', () => {
    const saved = process.env.TZ;
    process.env.TZ = table.dayCases.timeZone;
    try {
      for (const { instant, day } of table.dayCases.instants)
        expect([instant, localDayOfInstant(instant)]).toEqual([instant, day]);
    } finally {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    }
  });
});
