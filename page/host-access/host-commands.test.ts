import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { emptyAppState, type DesktopAppState } from './app-state';
import { invokeHostCommand, isHostAvailable } from './host-bridge';
import {
  deletePatientMediaFiles,
  ensurePatientMediaDirectory,
  getDeviceUuid,
  loadAppState,
  loadAppStateAtStartUp,
  loadAssetPaths,
  saveAppState,
  savePatientVideo,
  setUnsavedMedia,
} from './host-commands';
import { LOCAL_DEVICE_UUID_KEY, LOCAL_STATE_KEY } from './local-state';

type Call = { command: string; args?: Record<string, unknown> };

/** Installs a bridge that records calls and answers from `answer` (a thrown value rejects). */
function installHost(answer: (call: Call) => unknown = () => null): Call[] {
  const calls: Call[] = [];
  window.__OMBREVO_HOST__ = {
    invoke: (command, args) => {
      const call = args === undefined ? { command } : { command, args };
      calls.push(call);
      try {
        return Promise.resolve(answer(call));
      } catch (error) {
        return Promise.reject(error);
      }
    },
  };
  return calls;
}

const request = {
  patientId: 'p1',
  levelId: 7,
  kind: 'composite',
  mimeType: 'video/webm',
  base64Data: 'AAAA',
} as const;

const state: DesktopAppState = {
  patients: [{ id: 'p1', name: 'Ana', notes: '', createdAt: 't', updatedAt: 't' }],
  progress: [],
  activePatientId: null,
  settings: { shareAnonymousUsageData: false },
};

beforeEach(() => localStorage.clear());
afterEach(() => {
  delete window.__OMBREVO_HOST__;
});

describe('bridge detection', () => {
  it.each<[string, unknown, boolean]>([
    ['absent', undefined, false],
    ['invoke not a function', { invoke: 'x' }, false],
    ['invoke present', { invoke: () => Promise.resolve(1) }, true],
  ])('%s', async (_name, bridge, available) => {
    (window as { __OMBREVO_HOST__?: unknown }).__OMBREVO_HOST__ = bridge;
    expect(isHostAvailable()).toBe(available);
    if (!available)
      await expect(invokeHostCommand('load_app_state')).rejects.toThrow(/unavailable/);
  });

  it('passes the host error text through invokeHostCommand unchanged', async () => {
    installHost(() => {
      throw 'Could not write app state: disk full';
    });
    await expect(invokeHostCommand('save_app_state', {})).rejects.toBe(
      'Could not write app state: disk full',
    );
  });
});

describe('host mode', () => {
  it('sends each command with its exact argument record', async () => {
    const calls = installHost(({ command }) =>
      command === 'load_app_state' ? state : command === 'load_asset_paths' ? { a: 1 } : 'answer',
    );
    expect(await loadAppState()).toBe(state);
    await saveAppState(state);
    expect(await getDeviceUuid()).toBe('answer');
    expect(await loadAssetPaths()).toEqual({ a: 1 });
    expect(await ensurePatientMediaDirectory('p1')).toBe('answer');
    expect(await savePatientVideo(request)).toBe('answer');
    await deletePatientMediaFiles(['a', '', null, undefined, 'b']);
    expect(calls).toEqual([
      { command: 'load_app_state' },
      { command: 'save_app_state', args: { state } },
      { command: 'get_or_create_device_uuid' },
      { command: 'load_asset_paths' },
      { command: 'ensure_patient_media_directory', args: { patientId: 'p1' } },
      { command: 'save_patient_video', args: request },
      { command: 'delete_patient_media_files', args: { paths: ['a', 'b'] } },
    ]);
    expect(localStorage.length).toBe(0);
  });

  it('swallows failures of the five read-type wrappers into their fallbacks', async () => {
    installHost(() => {
      throw 'boom';
    });
    expect(await loadAppState()).toEqual(emptyAppState);
    expect(await getDeviceUuid()).toBeNull();
    expect(await loadAssetPaths()).toBeNull();
    expect(await ensurePatientMediaDirectory('p1')).toBeNull();
    expect(await savePatientVideo(request)).toBeNull();
  });

  it('lets saveAppState and deletePatientMediaFiles fail with the host text', async () => {
    installHost(() => {
      throw 'Could not delete: x';
    });
    await expect(saveAppState(state)).rejects.toBe('Could not delete: x');
    await expect(deletePatientMediaFiles(['x'])).rejects.toBe('Could not delete: x');
  });

  it('sends no deletion when every entry is empty or missing', async () => {
    const calls = installHost();
    await deletePatientMediaFiles(['', null, undefined]);
    await deletePatientMediaFiles([]);
    expect(calls).toEqual([]);
  });
});

describe('browser mode', () => {
  it('answers the media commands with none and deletes nothing', async () => {
    expect(await loadAssetPaths()).toBeNull();
    expect(await ensurePatientMediaDirectory('p1')).toBeNull();
    expect(await savePatientVideo(request)).toBeNull();
    await expect(deletePatientMediaFiles(['C:\\a.webm'])).resolves.toBeUndefined();
  });

  it('saves and loads the whole state through local storage', async () => {
    await saveAppState(state);
    expect(JSON.parse(localStorage.getItem(LOCAL_STATE_KEY)!)).toEqual(state);
    expect(await loadAppState()).toEqual(state);
  });

  it.each<[string, string | null, DesktopAppState]>([
    ['nothing stored', null, emptyAppState],
    ['empty text', '', emptyAppState],
    ['JSON null', 'null', emptyAppState],
    ['not JSON', '{oops', emptyAppState],
    [
      'no settings and no lists',
      '{"activePatientId":"p9"}',
      { ...emptyAppState, activePatientId: 'p9' },
    ],
    [
      'settings key kept false, extra keys kept',
      '{"patients":null,"progress":[],"settings":{"shareAnonymousUsageData":false,"x":1}}',
      {
        ...emptyAppState,
        settings: { shareAnonymousUsageData: false, x: 1 } as DesktopAppState['settings'],
      },
    ],
  ])('reads stored state: %s', async (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(LOCAL_STATE_KEY, stored);
    expect(await loadAppState()).toEqual(expected);
  });

  it('makes the device identifier once and replaces an empty one', async () => {
    localStorage.setItem(LOCAL_DEVICE_UUID_KEY, '');
    const first = await getDeviceUuid();
    expect(first).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(localStorage.getItem(LOCAL_DEVICE_UUID_KEY)).toBe(first);
    expect(await getDeviceUuid()).toBe(first);
    localStorage.setItem(LOCAL_DEVICE_UUID_KEY, 'kept as is');
    expect(await getDeviceUuid()).toBe('kept as is');
  });
});

describe('loadAppStateAtStartUp', () => {
  it('gives the stored workspace, in browser mode the local one', async () => {
    installHost(() => state);
    expect(await loadAppStateAtStartUp()).toEqual({ loaded: true, state });
    delete window.__OMBREVO_HOST__;
    localStorage.setItem(LOCAL_STATE_KEY, JSON.stringify(state));
    expect(await loadAppStateAtStartUp()).toEqual({ loaded: true, state });
  });

  it.each<[string, unknown, boolean]>([
    // The host kept the unreadable file aside: starting empty loses nothing.
    [
      'a file that is no workspace',
      'Could not parse app state: unexpected end at line 1, column 1',
      true,
    ],
    [
      'a file that is not UTF-8',
      'Could not read app state: stream did not contain valid UTF-8',
      true,
    ],
    // Anything else must not become an empty workspace that the next save writes.
    ['the host unreachable', 'The host could not be reached: TypeError: Failed to fetch', false],
    ['the host refusing the call', 'The host refused the call (HTTP 503)', false],
    ['a file that cannot be read', 'Could not read app state: Permission denied', false],
    ['no data folder', 'Could not create app data directory: Permission denied', false],
    ['an error object', new Error('Could not parse app state: x'), false],
  ])('a failed load: %s', async (_name, error, loaded) => {
    installHost(() => {
      throw error;
    });
    expect(await loadAppStateAtStartUp()).toEqual(
      loaded ? { loaded: true, state: emptyAppState } : { loaded: false },
    );
  });
});

describe('setUnsavedMedia', () => {
  it('tells the window each value and swallows a refusal', async () => {
    const calls = installHost((call) => {
      if (call.args?.unsaved === false) throw 'Unknown command `set_unsaved_media`';
      return null;
    });
    await setUnsavedMedia(true);
    await expect(setUnsavedMedia(false)).resolves.toBeUndefined();
    expect(calls).toEqual([
      { command: 'set_unsaved_media', args: { unsaved: true } },
      { command: 'set_unsaved_media', args: { unsaved: false } },
    ]);
  });

  it('does nothing in browser mode', async () => {
    await expect(setUnsavedMedia(true)).resolves.toBeUndefined();
    expect(localStorage.length).toBe(0);
  });
});

describe('start-up calls made by the document', () => {
  afterEach(() => {
    delete window.__OMBREVO_EARLY_CALLS__;
  });

  it('takes each early answer once, then asks the host again', async () => {
    const calls = installHost(({ command }) => (command === 'load_asset_paths' ? null : 'fresh'));
    const early = { scenariosDir: '/s', thumbnailsDir: '/t', patientsDir: '/p' };
    window.__OMBREVO_EARLY_CALLS__ = {
      load_app_state: Promise.resolve(state),
      load_asset_paths: Promise.resolve(early),
      get_or_create_device_uuid: Promise.reject('Could not read device id: gone'),
    };
    expect(await loadAppStateAtStartUp()).toEqual({ loaded: true, state });
    expect(await loadAssetPaths()).toEqual(early);
    expect(await getDeviceUuid()).toBeNull();
    expect(calls).toEqual([]);

    expect(await loadAssetPaths()).toBeNull();
    expect(await getDeviceUuid()).toBe('fresh');
    expect(calls.map((call) => call.command)).toEqual([
      'load_asset_paths',
      'get_or_create_device_uuid',
    ]);
  });

  it('a failed early load leaves nothing to show, and a retry asks the host', async () => {
    const calls = installHost(() => state);
    window.__OMBREVO_EARLY_CALLS__ = { load_app_state: Promise.reject('host unreachable') };
    expect(await loadAppStateAtStartUp()).toEqual({ loaded: false });
    expect(await loadAppStateAtStartUp()).toEqual({ loaded: true, state });
    expect(calls).toEqual([{ command: 'load_app_state' }]);
  });
});
