import { beforeEach, describe, expect, it } from 'vitest';
import { localTrialStore as store } from './local-trials';

beforeEach(() => window.localStorage.clear());

describe('the clinical record in local storage', () => {
  it('changes any trial, not only the last, and refuses one of another client', async () => {
    const first = await store.recordTrial({
      patientId: 'p1',
      levelId: 3,
      result: 'incorrect',
      promptLevel: 'model',
    });
    await store.recordTrial({
      patientId: 'p1',
      levelId: 3,
      result: 'correct',
      promptLevel: 'independent',
    });
    const changed = await store.updateTrial({
      patientId: 'p1',
      id: first.id,
      result: 'correct',
      promptLevel: 'verbal',
      note: 'paper sheet',
    });
    expect(changed).toEqual({
      ...first,
      result: 'correct',
      promptLevel: 'verbal',
      note: 'paper sheet',
    });
    expect((await store.listTrials({ patientId: 'p1' }))[0]).toEqual(changed);
    await expect(
      store.updateTrial({
        patientId: 'p2',
        id: first.id,
        result: 'correct',
        promptLevel: 'verbal',
      }),
    ).rejects.toThrow();
  });

  it('keeps one practice note a day, removes a blank one, and forgets a deleted client', async () => {
    await store.savePracticeNote('p1', '2026-12-03', 'tired after school');
    await store.savePracticeNote('p1', '2026-12-01', 'first day');
    expect(await store.savePracticeNote('p1', '2026-12-03', '   ')).toBeNull();
    await store.savePracticeNote('p2', '2026-12-01', 'other client');
    expect(await store.listPracticeNotes('p1')).toEqual([{ day: '2026-12-01', note: 'first day' }]);

    expect(
      await store.saveClientDetails('p1', { dateOfBirth: '2019-04-02', identifier: '  ' }),
    ).toEqual({
      dateOfBirth: '2019-04-02',
      identifier: null,
    });
    expect(await store.loadClientDetails('p1')).toEqual({
      dateOfBirth: '2019-04-02',
      identifier: null,
    });

    await store.deletePatientTrials('p1');
    expect(await store.listPracticeNotes('p1')).toEqual([]);
    expect(await store.loadClientDetails('p1')).toEqual({ dateOfBirth: null, identifier: null });
    expect(await store.listPracticeNotes('p2')).toHaveLength(1);
  });
});
