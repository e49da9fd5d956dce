import { describe, expect, it } from 'vitest';
import ruleCases from '../domain/trial-rule-cases.json';
import { rangeInstants } from './report-figures';

// The host's tests read the same days (trial-rule-cases.json).
describe('a day of the record', () => {
  it('runs from local midnight to local midnight, 23 or 25 hours long on a change', () => {
    const { timeZone, days } = ruleCases.dayCases;
    const saved = process.env.TZ;
    process.env.TZ = timeZone;
    try {
      for (const { day, from, to, hours } of days) {
        expect([day, rangeInstants({ from: day, to: day })]).toEqual([day, { from, to }]);
        expect([day, (Date.parse(to) - Date.parse(from)) / 3600_000]).toEqual([day, hours]);
      }
    } finally {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    }
  });
});
