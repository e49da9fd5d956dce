import { describe, expect, it } from 'vitest';
import type { DesktopPatientProgress } from '../host-access/app-state';
import { clientProgressLine, summarizeClientProgress } from './client-summary';

const progress: DesktopPatientProgress[] = [
  { patientId: 'a', levelId: 1, completed: true, lastPracticedAt: '2026-03-01T10:00:00.000Z' },
  { patientId: 'a', levelId: 2, completed: false, recordingPath: '/r.webm' },
  { patientId: 'a', levelId: 3, completed: false, lastPracticedAt: '2026-11-30T08:00:00.000Z' },
  { patientId: 'a', levelId: 4, completed: false, compositePath: '', lastPracticedAt: '' },
  { patientId: 'b', levelId: 1, completed: false, compositePath: '/c.webm' },
];

describe('client summaries', () => {
  it.each<[string, number, string | null]>([
    ['a', 2, '2026-11-30T08:00:00.000Z'],
    ['b', 1, null],
    ['nobody', 0, null],
  ])('client %s: %i done, latest %s', (patientId, completed, latest) => {
    const summary = summarizeClientProgress(progress).get(patientId);
    expect(summary?.completed ?? 0).toBe(completed);
    expect(summary?.latestPracticedAt ?? null).toBe(latest);
  });

  it('writes the count, then the latest practice date after " · " when there is one', () => {
    const summaries = summarizeClientProgress(progress);
    const date = (at: string) => `day of ${at.slice(0, 10)}`;
    expect(clientProgressLine(summaries.get('a'), date)).toBe('2 completed · day of 2026-11-30');
    expect(clientProgressLine(summaries.get('b'), date)).toBe('1 completed');
    expect(clientProgressLine(undefined, date)).toBe('0 completed');
    expect(clientProgressLine(summaries.get('a'))).toBe(
      `2 completed · ${new Date('2026-11-30T08:00:00.000Z').toLocaleDateString()}`,
    );
  });
});
