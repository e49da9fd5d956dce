import { describe, expect, it } from 'vitest';
import { formatElapsed } from './elapsed-time';

describe('formatElapsed', () => {
  it.each([
    [0, '0:00'],
    [999, '0:00'],
    [1000, '0:01'],
    [59_999, '0:59'],
    [60_000, '1:00'],
    [605_000, '10:05'],
    [-2000, '0:00'], // a clock that stepped back shows no negative time
  ])('%i ms is %s', (elapsed, shown) => {
    expect(formatElapsed(1_000_000, 1_000_000 + elapsed)).toBe(shown);
  });
});
