import { describe, expect, it } from 'vitest';
import { clientProgress } from './client-progress';
import type { DesktopPatientProgress } from './records';

const record = (patientId: string, levelId: number): DesktopPatientProgress => ({
  patientId,
  levelId,
  completed: false,
});

describe('clientProgress', () => {
  it('gives each client its records in stored order, and none for an unknown client', () => {
    const progress = [record('a', 3), record('b', 1), record('a', 1), record('a', 3)];
    expect(clientProgress(progress, 'a')).toEqual([progress[0], progress[2], progress[3]]);
    expect(clientProgress(progress, 'b')).toEqual([progress[1]]);
    expect(clientProgress(progress, 'z')).toEqual([]);
  });

  it('groups a new records array afresh', () => {
    const first = [record('a', 1)];
    expect(clientProgress(first, 'a')).toHaveLength(1);
    const next = [...first, record('a', 2)];
    expect(clientProgress(next, 'a')).toHaveLength(2);
  });
});
