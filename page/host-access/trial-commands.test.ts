import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from './fake-host';
import { NoViewerError, type TrialStore } from '../domain/trial-store';
import {
  chooseClinicalRecordBackend,
  openMediaFile,
  saveProgressReportPdf,
} from './trial-commands';
import { LOCAL_STATE_KEY } from './local-state';
import { LOCAL_TRIALS_KEY } from './local-trials';

// The store the page would be composed with at the moment of each call.
const store = (): TrialStore => chooseClinicalRecordBackend().store;
const recordTrial: TrialStore['recordTrial'] = (request) => store().recordTrial(request);
const listTrials: TrialStore['listTrials'] = (query) => store().listTrials(query);
const deleteTrial: TrialStore['deleteTrial'] = (patientId, id) =>
  store().deleteTrial(patientId, id);
const deletePatientTrials: TrialStore['deletePatientTrials'] = (patientId) =>
  store().deletePatientTrials(patientId);

beforeEach(() => localStorage.clear());
afterEach(() => {
  FakeHost.uninstall();
  vi.useRealTimers();
});

describe('host mode', () => {
  it('sends every member by its exact name, absent optional values as null', async () => {
    const host = new FakeHost()
      .answer('record_trial', (args) => ({ id: 4, ...args, recordedAt: 'x' }))
      .answer('list_trials', () => [])
      .answer('delete_trial', () => null)
      .answer('delete_patient_trials', () => null)
      .install();
    const stored = await recordTrial({
      patientId: 'p1',
      levelId: 7,
      result: 'partly-correct',
      promptLevel: 'verbal',
    });
    await listTrials({ patientId: 'p1', from: '2026-12-01T00:00:00.000Z' });
    await deleteTrial('p1', 4);
    await deletePatientTrials('p1');
    expect(stored.id).toBe(4);
    expect(host.calls).toEqual([
      {
        command: 'record_trial',
        args: {
          patientId: 'p1',
          levelId: 7,
          result: 'partly-correct',
          promptLevel: 'verbal',
          note: null,
          takePath: null,
        },
      },
      {
        command: 'list_trials',
        args: { patientId: 'p1', from: '2026-12-01T00:00:00.000Z', to: null },
      },
      { command: 'delete_trial', args: { patientId: 'p1', id: 4 } },
      { command: 'delete_patient_trials', args: { patientId: 'p1' } },
    ]);
    expect(localStorage.getItem(LOCAL_TRIALS_KEY)).toBeNull();
  });

  it('lets a refused trial reach the caller', async () => {
    new FakeHost()
      .answer('record_trial', () => {
        throw 'Could not record trial: disk full';
      })
      .install();
    await expect(
      recordTrial({ patientId: 'p1', levelId: 1, result: 'correct', promptLevel: 'model' }),
    ).rejects.toBe('Could not record trial: disk full');
  });
});

describe('open_media_file', () => {
  it('tells a file no program opens from the other failures, which reach the caller as answered', async () => {
    let answer = 'Could not open media file: the system has no viewer for it';
    new FakeHost()
      .answer('open_media_file', () => {
        throw answer;
      })
      .install();
    await expect(openMediaFile('/p/x.pdf')).rejects.toBeInstanceOf(NoViewerError);
    answer = 'Could not open media file: not a file';
    await expect(openMediaFile('/p/x.pdf')).rejects.toBe(answer);
  });
});

describe('browser mode', () => {
  it('keeps trials under their own key, oldest first, in the host shapes', async () => {
    vi.useFakeTimers();
    const at = (iso: string) => vi.setSystemTime(new Date(iso));
    at('2026-12-10T09:00:00.000Z');
    const first = await recordTrial({
      patientId: 'p1',
      levelId: 3,
      result: 'correct',
      promptLevel: 'independent',
      note: 'good eye contact',
    });
    at('2026-12-11T09:00:00.000Z');
    await recordTrial({ patientId: 'p2', levelId: 3, result: 'incorrect', promptLevel: 'model' });
    const second = await recordTrial({
      patientId: 'p1',
      levelId: 4,
      result: 'no-response',
      promptLevel: 'physical',
      takePath: null,
    });
    expect(first).toEqual({
      id: 1,
      patientId: 'p1',
      levelId: 3,
      result: 'correct',
      promptLevel: 'independent',
      note: 'good eye contact',
      takePath: null,
      recordedAt: '2026-12-10T09:00:00.000Z',
    });
    expect(second.id).toBe(3);
    expect(localStorage.getItem(LOCAL_STATE_KEY)).toBeNull();

    expect((await listTrials({ patientId: 'p1' })).map((t) => t.id)).toEqual([1, 3]);
    // `from` inclusive, `to` exclusive.
    const range = await listTrials({
      patientId: 'p1',
      from: '2026-12-10T09:00:00.000Z',
      to: '2026-12-11T09:00:00.000Z',
    });
    expect(range.map((t) => t.id)).toEqual([1]);

    await expect(deleteTrial('p2', 1)).rejects.toThrow();
    await deleteTrial('p1', 1);
    expect((await listTrials({ patientId: 'p1' })).map((t) => t.id)).toEqual([3]);
    await deletePatientTrials('p1');
    expect(await listTrials({ patientId: 'p1' })).toEqual([]);
    expect((await listTrials({ patientId: 'p2' })).map((t) => t.id)).toEqual([2]);
  });

  it('reads unreadable stored trials as none', async () => {
    localStorage.setItem(LOCAL_TRIALS_KEY, '{not json');
    expect(await listTrials({ patientId: 'p1' })).toEqual([]);
  });

  it('has no file calls', async () => {
    await expect(saveProgressReportPdf('p1', '2026-11-15', '2026-12-14')).rejects.toThrow();
    await expect(openMediaFile('/x.pdf')).rejects.toThrow();
  });
});
