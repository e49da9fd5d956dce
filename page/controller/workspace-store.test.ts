import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { chooseClinicalRecordBackend } from '../host-access/trial-commands';
import type { DesktopAppState, DesktopPatientProgress } from '../host-access/app-state';
import { FakeHost } from '../host-access/fake-host';
import { LOCAL_STATE_KEY } from '../host-access/local-state';
import { COMPOSITE_NOT_SAVED_MESSAGE, WorkspaceStore } from './workspace-store';

const capturePosterFrame = vi.hoisted(() => vi.fn<(source: Blob | string) => Promise<Blob>>());
vi.mock('../composer/poster-capture', () => ({ capturePosterFrame }));

const patient = (id: string) => ({
  id,
  name: `Client ${id}`,
  age: null,
  notes: '',
  createdAt: '2026-01-01T00:00:00.000Z',
  updatedAt: '2026-01-01T00:00:00.000Z',
});

const progressRecord = (
  patientId: string,
  levelId: number,
  paths: Partial<DesktopPatientProgress> = {},
): DesktopPatientProgress => ({ patientId, levelId, completed: true, ...paths });

function storeWith(state: Partial<DesktopAppState> = {}) {
  const rendered: DesktopAppState[] = [];
  const store = new WorkspaceStore(
    (next) => rendered.push(next),
    chooseClinicalRecordBackend().store,
  );
  store.adoptLoadedState({
    patients: [],
    progress: [],
    activePatientId: null,
    settings: { shareAnonymousUsageData: true },
    ...state,
  });
  return { store, rendered };
}

/** Lets every pending promise callback run. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost()
    .answer('save_app_state', () => null)
    .answer('delete_patient_trials', () => null)
    .answer('delete_patient_media_files', () => null)
    .answer('delete_patient_media_directory', () => null)
    .answer('delete_patient_level_media', () => null)
    .answer('delete_patient_from_backups', () => null)
    .install();
  capturePosterFrame.mockReset();
  localStorage.clear();
});
afterEach(() => {
  FakeHost.uninstall();
  vi.useRealTimers();
});

describe('client operations', () => {
  it('puts each new client first with trimmed texts and saves the whole state each time', async () => {
    const { store, rendered } = storeWith({ patients: [patient('old')] });
    store.onCreatePatient({ name: '  Ana  ', notes: '\tlikes trains \n' });
    store.onCreatePatient({ name: 'Ben', notes: '' });
    await settle();

    const saved = host.savedStates() as DesktopAppState[];
    expect(saved).toHaveLength(2);
    expect(saved[1].patients.map((p) => p.name)).toEqual(['Ben', 'Ana', 'Client old']);
    expect(saved[0].patients[0]).toMatchObject({ name: 'Ana', notes: 'likes trains' });
    expect(saved[0].patients[0].id).toMatch(/^[0-9a-f-]{36}$/);
    expect(saved[0].patients[0].createdAt).toBe(saved[0].patients[0].updatedAt);
    expect(Object.keys(saved[1])).toEqual(['patients', 'progress', 'activePatientId', 'settings']);
    expect(saved[1].activePatientId).toBeNull();
    expect(rendered.at(-1)).toEqual(saved[1]);
  });

  it('sends a second save at once, carrying the first commit, while the first is pending', async () => {
    host.hold('save_app_state');
    const { store } = storeWith();
    store.onCreatePatient({ name: 'Ana', notes: '' });
    store.onUpdateSettings({ shareAnonymousUsageData: false });
    const [first, second] = host.savedStates() as DesktopAppState[];
    expect(first.patients).toHaveLength(1);
    expect(first.settings.shareAnonymousUsageData).toBe(true);
    expect(second.patients).toEqual(first.patients);
    expect(second.settings.shareAnonymousUsageData).toBe(false);
    host.held.forEach((call) => call.reject('Could not write app state: full'));
    await settle();
    // No rollback after the failed saves.
    expect(store.committedState().settings.shareAnonymousUsageData).toBe(false);
  });

  it('saves opening and closing a client', async () => {
    const { store } = storeWith({ patients: [patient('a')] });
    store.onSelectPatient('a');
    store.onSelectPatient(null);
    await settle();
    expect((host.savedStates() as DesktopAppState[]).map((s) => s.activePatientId)).toEqual([
      'a',
      null,
    ]);
  });

  it('edits name, notes and updatedAt in place; an unknown id still saves', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-04T05:06:07.089Z'));
    const { store } = storeWith({ patients: [patient('a'), patient('b')] });
    store.onUpdatePatient('b', { name: ' Bo ', notes: ' n ' });
    store.onUpdatePatient('zz', { name: 'x', notes: 'y' });
    await settle();
    const [edited, unchanged] = host.savedStates() as DesktopAppState[];
    expect(edited.patients).toEqual([
      patient('a'),
      { ...patient('b'), name: 'Bo', notes: 'n', updatedAt: '2026-03-04T05:06:07.089Z' },
    ]);
    expect(unchanged.patients).toEqual(edited.patients);
  });
});

describe('onDeletePatient', () => {
  const progress = [
    progressRecord('a', 1, { recordingPath: 'r1', compositePath: 'c1', compositePosterPath: '' }),
    progressRecord('b', 1, { compositePath: 'cb' }),
    progressRecord('a', 2, { compositePath: 'c2', compositePosterPath: 'p2' }),
  ];

  it('deletes the files first, then drops the client and records and moves the open client', async () => {
    host.hold('delete_patient_media_files');
    const { store } = storeWith({ patients: [patient('a'), patient('b')], progress });
    store.onSelectPatient('a');
    store.onDeletePatient('a');
    expect(host.calls.at(-1)).toEqual({
      command: 'delete_patient_media_files',
      args: { paths: ['r1', 'c1', 'c2', 'p2'] },
    });
    store.onUpdateSettings({ shareAnonymousUsageData: false });
    host.held[0].resolve(null);
    await settle();
    const final = host.savedStates().at(-1) as DesktopAppState;
    expect(final.patients).toEqual([patient('b')]);
    expect(final.progress).toEqual([progress[1]]);
    expect(final.activePatientId).toBe('b');
    expect(final.settings.shareAnonymousUsageData).toBe(false);
  });

  it('closes the client when none remains and sends no deletion without files', async () => {
    const { store } = storeWith({ patients: [patient('a')], activePatientId: null });
    store.onSelectPatient('a');
    store.onDeletePatient('a');
    await settle();
    expect(host.commands()).toEqual([
      'save_app_state',
      'delete_patient_media_directory',
      'delete_patient_trials',
      'save_app_state',
      'delete_patient_from_backups',
    ]);
    expect(host.savedStates().at(-1)).toMatchObject({ patients: [], activePatientId: null });
  });

  it('keeps the client and its records when the deletion fails', async () => {
    host.answer('delete_patient_media_files', () => {
      throw 'Refused to delete a file outside the patient media directory.';
    });
    const { store } = storeWith({ patients: [patient('a')], progress });
    store.onDeletePatient('a');
    await settle();
    expect(host.commands()).toEqual(['delete_patient_media_files']);
    expect(store.committedState().progress).toEqual(progress);
  });

  it.each([
    ['goes with the client', () => null, []],
    ['ends, the client staying, when the files stay', () => Promise.reject('no'), ['a']],
  ])('marks the client as being deleted until its deletion %s', async (_case, answer, left) => {
    host.hold('delete_patient_media_files');
    const shown: string[][] = [];
    const store = new WorkspaceStore(
      () => {},
      chooseClinicalRecordBackend().store,
      (ids) => shown.push([...ids]),
    );
    store.adoptLoadedState({ ...store.committedState(), patients: [patient('a')], progress });
    store.onDeletePatient('a');
    expect(shown).toEqual([['a']]);
    host.held[0].resolve(answer());
    await settle();
    expect(shown).toEqual([['a'], []]);
    expect(store.committedState().patients.map((client) => client.id)).toEqual(left);
  });

  it("deletes the client's trials after its files, and keeps the client when they stay", async () => {
    host.answer('delete_patient_media_files', () => null);
    host.answer('delete_patient_trials', () => {
      throw 'Could not delete trials: disk I/O error';
    });
    const { store } = storeWith({ patients: [patient('a')], progress });
    store.onDeletePatient('a');
    await settle();
    expect(host.calls.slice(-1)).toEqual([
      { command: 'delete_patient_trials', args: { patientId: 'a' } },
    ]);
    expect(host.commands()).toEqual([
      'delete_patient_media_files',
      'delete_patient_media_directory',
      'delete_patient_trials',
    ]);
    expect(store.committedState().patients).toEqual([patient('a')]);
  });

  it('removes the whole folder after the named files, and the backups only after the commit', async () => {
    const { store } = storeWith({ patients: [patient('a'), patient('b')], progress });
    store.onDeletePatient('a');
    await settle();
    expect(host.calls.filter((call) => call.command !== 'delete_patient_media_files')).toEqual([
      { command: 'delete_patient_media_directory', args: { patientId: 'a' } },
      { command: 'delete_patient_trials', args: { patientId: 'a' } },
      { command: 'save_app_state', args: expect.anything() as unknown },
      { command: 'delete_patient_from_backups', args: { patientId: 'a' } },
    ]);
  });

  it.each([
    ['the folder', 'delete_patient_media_directory', ['delete_patient_media_directory']],
    ['the saved state', 'save_app_state', ['delete_patient_trials', 'save_app_state']],
  ])(
    'keeps the backups when %s cannot be deleted or saved',
    async (_what, failing, lastCommands) => {
      host.answer(failing, () => {
        throw 'Could not delete patient media directory: busy';
      });
      const { store } = storeWith({ patients: [patient('a')], progress });
      store.onDeletePatient('a');
      await settle();
      expect(host.commands().slice(-lastCommands.length)).toEqual(lastCommands);
      expect(host.commands()).not.toContain('delete_patient_from_backups');
    },
  );
});

describe('onDeleteScenarioProgress', () => {
  const progress = [
    progressRecord('a', 3, { recordingPath: 'r', compositePath: 'c', compositePosterPath: 'p' }),
    progressRecord('a', 4),
  ];

  it('does nothing for a scenario without a record', async () => {
    const { store } = storeWith({ progress });
    await store.onDeleteScenarioProgress('a', 9);
    await store.onDeleteScenarioProgress('b', 3);
    expect(host.calls).toEqual([]);
  });

  it('deletes the three files in order, then commits without the record', async () => {
    host.answer('delete_patient_media_files', () => null);
    const { store } = storeWith({ progress });
    await store.onDeleteScenarioProgress('a', 3);
    expect(host.calls[0]).toEqual({
      command: 'delete_patient_media_files',
      args: { paths: ['r', 'c', 'p'] },
    });
    // Then every other take of the scenario, before the record goes.
    expect(host.calls[1]).toEqual({
      command: 'delete_patient_level_media',
      args: { patientId: 'a', levelId: 3 },
    });
    expect(host.commands()[2]).toBe('save_app_state');
    expect(host.savedStates()).toEqual([expect.objectContaining({ progress: [progress[1]] })]);
  });

  it('fails before removing anything when the deletion fails', async () => {
    host.answer('delete_patient_media_files', () => {
      throw 'Could not delete saved media file: busy';
    });
    const { store } = storeWith({ progress });
    await expect(store.onDeleteScenarioProgress('a', 3)).rejects.toBe(
      'Could not delete saved media file: busy',
    );
    expect(host.savedStates()).toEqual([]);
    expect(store.committedState().progress).toEqual(progress);
  });

  it('fails with the save error after the change is already made', async () => {
    host.answer('delete_patient_media_files', () => null);
    host.answer('save_app_state', () => {
      throw 'Could not write app state: denied';
    });
    const { store } = storeWith({ progress });
    await expect(store.onDeleteScenarioProgress('a', 3)).rejects.toBe(
      'Could not write app state: denied',
    );
    expect(store.committedState().progress).toEqual([progress[1]]);
  });
});

describe('onSaveComposite', () => {
  const video = new Blob([Uint8Array.of(1, 2, 3, 4)], { type: 'video/webm;codecs=vp8,opus' });
  const poster = new Blob([Uint8Array.of(9, 9)], { type: 'image/whatever' });

  /** Answers each media save with a path named after its kind. */
  function answerSaves(failKinds: string[] = []) {
    host.answer('save_patient_video', (args) => {
      if (failKinds.includes(String(args?.kind))) throw 'Could not save recording: full';
      return `C:\\media\\${String(args?.kind)}.file`;
    });
  }

  describe('a second save of the scenario', () => {
    const earlier = progressRecord('a', 7, {
      compositePath: 'old.webm',
      compositePosterPath: 'old.png',
    });

    it('removes the replaced video and poster only once the new state is saved', async () => {
      answerSaves();
      host.hold('save_app_state');
      const { store } = storeWith({ progress: [earlier] });
      const saving = store.onSaveComposite('a', 7, video, poster);
      await vi.waitFor(() => expect(host.held).toHaveLength(1));
      expect(host.commands()).not.toContain('delete_patient_media_files');
      host.held[0].resolve(null);
      await expect(saving).resolves.toEqual({ earlierTakeKept: false });
      expect(host.calls.at(-1)).toEqual({
        command: 'delete_patient_media_files',
        args: { paths: ['old.webm', 'old.png'] },
      });
    });

    it.each([
      ['no new poster keeps the earlier poster', ['composite-poster'], ['old.webm']],
      ['a first save removes nothing', [], null],
    ])('%s', async (name, failKinds, removed) => {
      answerSaves(failKinds);
      const first = name.startsWith('a first');
      const { store } = storeWith({ progress: first ? [] : [earlier] });
      await store.onSaveComposite('a', 7, video, poster);
      const deletions = host.calls.filter((call) => call.command === 'delete_patient_media_files');
      expect(deletions).toEqual(
        removed ? [{ command: 'delete_patient_media_files', args: { paths: removed } }] : [],
      );
    });

    it('reports an earlier take it could not remove; the new one stays recorded', async () => {
      answerSaves();
      host.answer('delete_patient_media_files', () => {
        throw 'Could not delete saved media file: busy';
      });
      const { store } = storeWith({ progress: [earlier] });
      await expect(store.onSaveComposite('a', 7, video, poster)).resolves.toEqual({
        earlierTakeKept: true,
      });
      expect(store.committedState().progress[0]).toMatchObject({
        compositePath: 'C:\\media\\composite.file',
        compositePosterPath: 'C:\\media\\composite-poster.file',
      });
    });

    it('removes nothing when the new state cannot be saved', async () => {
      answerSaves();
      host.answer('save_app_state', () => {
        throw 'Could not write app state: full';
      });
      const { store } = storeWith({ progress: [earlier] });
      await expect(store.onSaveComposite('a', 7, video, poster)).rejects.toBe(
        'Could not write app state: full',
      );
      expect(host.commands()).not.toContain('delete_patient_media_files');
    });
  });

  it('appends a new record after saving video and poster', async () => {
    answerSaves();
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-05-06T07:08:09.010Z'));
    const { store } = storeWith({ progress: [progressRecord('b', 1)] });
    await store.onSaveComposite('a', 7, video, poster);

    const mediaCalls = host.calls.filter((call) => call.command === 'save_patient_video');
    expect(mediaCalls.map((call) => call.args)).toEqual([
      {
        patientId: 'a',
        levelId: 7,
        kind: 'composite',
        mimeType: 'video/webm;codecs=vp8,opus',
        base64Data: 'AQIDBA==',
      },
      {
        patientId: 'a',
        levelId: 7,
        kind: 'composite-poster',
        mimeType: 'image/png',
        base64Data: 'CQk=',
      },
    ]);
    const saved = host.savedStates() as DesktopAppState[];
    expect(saved).toHaveLength(1);
    const appended = saved[0].progress[1];
    expect(Object.keys(appended)).toEqual([
      'patientId',
      'levelId',
      'completed',
      'lastPracticedAt',
      'compositePath',
      'compositeMimeType',
      'compositePosterPath',
    ]);
    expect(appended).toEqual({
      patientId: 'a',
      levelId: 7,
      completed: true,
      lastPracticedAt: '2026-05-06T07:08:09.010Z',
      compositePath: 'C:\\media\\composite.file',
      compositeMimeType: 'video/webm;codecs=vp8,opus',
      compositePosterPath: 'C:\\media\\composite-poster.file',
    });
    expect(capturePosterFrame).not.toHaveBeenCalled();
  });

  it('changes an existing record in place, keeping its recording; an untyped video is video/webm', async () => {
    answerSaves();
    const earlier = progressRecord('a', 7, {
      completed: false,
      recordingPath: 'C:\\media\\rec.webm',
      recordingMimeType: 'video/webm',
      compositePath: 'old.webm',
      compositePosterPath: 'old.png',
    });
    const { store } = storeWith({ progress: [earlier, progressRecord('a', 8)] });
    await store.onSaveComposite('a', 7, new Blob([Uint8Array.of(1)]), poster);
    expect(host.calls[0].args?.mimeType).toBe('video/webm');
    const [changed, other] = store.committedState().progress;
    expect(changed).toMatchObject({
      completed: true,
      recordingPath: 'C:\\media\\rec.webm',
      recordingMimeType: 'video/webm',
      compositePath: 'C:\\media\\composite.file',
      compositeMimeType: 'video/webm',
      compositePosterPath: 'C:\\media\\composite-poster.file',
    });
    expect(other).toEqual(progressRecord('a', 8));
  });

  it.each<[string, () => void, string]>([
    [
      'captures a poster from the video when none is given',
      () => capturePosterFrame.mockResolvedValue(poster),
      'C:\\media\\composite-poster.file',
    ],
    [
      'keeps the previous poster when the capture fails',
      () =>
        capturePosterFrame.mockRejectedValue(
          new Error('Could not load the combined video poster frame.'),
        ),
      'old.png',
    ],
  ])('%s', async (_name, arrange, posterPath) => {
    answerSaves();
    arrange();
    const { store } = storeWith({
      progress: [progressRecord('a', 7, { compositePosterPath: 'old.png' })],
    });
    await store.onSaveComposite('a', 7, video, null);
    expect(capturePosterFrame).toHaveBeenCalledWith(video);
    expect(store.committedState().progress[0].compositePosterPath).toBe(posterPath);
  });

  it('keeps the previous poster path when the poster save fails', async () => {
    answerSaves(['composite-poster']);
    const { store } = storeWith({
      progress: [progressRecord('a', 7, { compositePosterPath: 'old.png' })],
    });
    await store.onSaveComposite('a', 7, video, poster);
    expect(store.committedState().progress[0]).toMatchObject({
      compositePath: 'C:\\media\\composite.file',
      compositePosterPath: 'old.png',
    });
  });

  it('fails without touching the record when the host writes no video', async () => {
    answerSaves(['composite']);
    const earlier = progressRecord('a', 7, {
      compositePath: 'earlier.webm',
      lastPracticedAt: 't0',
    });
    const { store } = storeWith({ progress: [earlier] });
    await expect(store.onSaveComposite('a', 7, video, poster)).rejects.toThrow(
      COMPOSITE_NOT_SAVED_MESSAGE,
    );
    expect(host.commands()).toEqual(['save_patient_video']);
    expect(store.committedState().progress).toEqual([earlier]);
  });

  it('reads the references after its waits, so commits made meanwhile survive', async () => {
    host.hold('save_patient_video');
    const { store } = storeWith({ patients: [patient('a')] });
    const saving = store.onSaveComposite('a', 7, video, poster);
    await vi.waitFor(() => expect(host.held).toHaveLength(1));
    store.onSelectPatient('a');
    host.held[0].resolve('v.webm');
    // The poster's conversion reads its blob asynchronously before its save is sent.
    await vi.waitFor(() => expect(host.held).toHaveLength(2));
    host.held[1].resolve('p.png');
    await saving;
    const final = host.savedStates().at(-1) as DesktopAppState;
    expect(final.activePatientId).toBe('a');
    expect(final.progress).toMatchObject([
      { compositePath: 'v.webm', compositePosterPath: 'p.png' },
    ]);
  });

  it('marks the scenario done without a path in browser mode', async () => {
    FakeHost.uninstall();
    const { store } = storeWith();
    await store.onSaveComposite('a', 7, video, poster);
    const stored = JSON.parse(localStorage.getItem(LOCAL_STATE_KEY)!) as DesktopAppState;
    expect(stored.progress).toEqual([
      expect.objectContaining({ completed: true, compositePath: null, compositePosterPath: null }),
    ]);
  });
});

describe('found videos', () => {
  it('keeps a found video as the saved combined video with its own poster only, and deletes its files', async () => {
    host.answer('delete_patient_media_files', () => null);
    const earlier = progressRecord('a', 7, {
      recordingPath: '/m/rec.webm',
      compositePath: '/m/level-7-composite-1.webm',
      compositePosterPath: '/m/old.png',
      lastPracticedAt: '2026-01-01T00:00:01.000Z',
    });
    const { store } = storeWith({ progress: [earlier] });
    await store.onKeepFoundVideo('a', 7, {
      videoPath: '/m/level-7-composite-9.mp4',
      posterPath: null,
      mimeType: 'video/mp4',
      practicedAt: '2026-01-02T00:00:00.000Z',
    });
    await store.onKeepFoundVideo('a', 8, {
      videoPath: '/m/level-8-composite-9.webm',
      posterPath: '/m/level-8-composite-poster-9.png',
      mimeType: 'video/webm',
      practicedAt: '2026-01-02T00:00:00.000Z',
    });
    expect(store.committedState().progress).toEqual([
      {
        ...earlier,
        lastPracticedAt: '2026-01-02T00:00:00.000Z',
        compositePath: '/m/level-7-composite-9.mp4',
        compositeMimeType: 'video/mp4',
        compositePosterPath: null,
      },
      {
        patientId: 'a',
        levelId: 8,
        completed: true,
        lastPracticedAt: '2026-01-02T00:00:00.000Z',
        compositePath: '/m/level-8-composite-9.webm',
        compositeMimeType: 'video/webm',
        compositePosterPath: '/m/level-8-composite-poster-9.png',
      },
    ]);
    expect(host.savedStates()).toHaveLength(2);

    await store.onDeleteFoundVideo(['/m/level-9-composite-9.webm', '/m/p.png']);
    expect(host.calls.at(-1)).toMatchObject({
      command: 'delete_patient_media_files',
      args: { paths: ['/m/level-9-composite-9.webm', '/m/p.png'] },
    });
  });
});
