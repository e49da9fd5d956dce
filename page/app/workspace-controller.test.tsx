import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DesktopAppState } from '../host-access/app-state';
import { FakeHost } from '../host-access/fake-host';
import {
  RELOADED_AFTER_FAILURE_NOTICE,
  RELOADED_AFTER_FAILURE_QUERY,
  resetReloadNoticeForTests,
} from '../host-access/page-lifecycle';
import type { MainViewProps } from './main-view';
import { loadWorkspaceRegion } from './workspace-region-chunk';
import {
  ASSET_LOAD_WARNING,
  LOAD_FAILED_MESSAGE,
  WorkspaceController,
} from './workspace-controller';

// The real screens come later; this stand-in exposes what the controller hands over.
const mainView = vi.hoisted(() => ({ latest: null as MainViewProps | null }));
vi.mock('./main-view', () => ({
  MainView: (props: MainViewProps) => {
    mainView.latest = props;
    return <p>main view</p>;
  },
}));

const storedState: DesktopAppState = {
  patients: [
    { id: 'a', name: 'Ana', notes: '', createdAt: 't', updatedAt: 't' },
    { id: 'b', name: 'Ben', notes: '', createdAt: 't', updatedAt: 't' },
  ],
  progress: [{ patientId: 'a', levelId: 1, completed: true }],
  activePatientId: 'a',
  settings: { shareAnonymousUsageData: false },
};

// The workspace's chunk is there before the first render, as it is once the page has idled.
beforeAll(async () => {
  await loadWorkspaceRegion();
});

beforeEach(() => {
  mainView.latest = null;
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  FakeHost.uninstall();
});

describe('WorkspaceController', () => {
  it('shows the loading screen until all three start-up requests have answered', async () => {
    const host = new FakeHost().install();
    render(<WorkspaceController />);
    expect(screen.getByRole('heading')).toHaveTextContent('Loading local workspace…');
    expect(screen.getByText('Ombrevo Desktop')).toHaveClass('eyebrow');
    expect(
      screen.getByText('Opening the on-device client workspace and bundled scenario library.'),
    ).toHaveClass('muted');
    expect(
      document.querySelector('.desktop-shell.loading-shell > main.content > section.card'),
    ).not.toBeNull();
    expect(host.commands().sort()).toEqual([
      'get_or_create_device_uuid',
      'load_app_state',
      'load_asset_paths',
    ]);

    const byCommand = (command: string) => host.held.find((call) => call.command === command)!;
    await act(async () => {
      byCommand('load_app_state').resolve(storedState);
      byCommand('get_or_create_device_uuid').resolve('device-1');
    });
    expect(screen.queryByText('main view')).toBeNull();
    await act(async () => byCommand('load_asset_paths').resolve({ scenariosDir: 'C:\\s' }));

    expect(screen.getByText('main view')).toBeInTheDocument();
    expect(mainView.latest).toMatchObject({
      patients: storedState.patients,
      progress: storedState.progress,
      settings: storedState.settings,
      activePatientId: null,
      deviceUuid: 'device-1',
      assetPaths: { scenariosDir: 'C:\\s' },
      assetLoadWarning: null,
    });
    // Start-up saves nothing and asks for no media folder.
    expect(host.commands()).toHaveLength(3);
    // The stored open client is ignored: the next commit saves none.
    act(() => mainView.latest!.onUpdateSettings({ shareAnonymousUsageData: true }));
    expect(host.savedStates()).toEqual([expect.objectContaining({ activePatientId: null })]);
  });

  it.each<[string, boolean, string | null]>([
    ['warns in host mode when the media folders are unknown', true, ASSET_LOAD_WARNING],
    ['stays quiet in browser mode', false, null],
  ])('%s', async (_name, withHost, warning) => {
    if (withHost) {
      new FakeHost()
        .answer('load_app_state', () => storedState)
        .answer('get_or_create_device_uuid', () => 'd')
        .answer('load_asset_paths', () => {
          throw 'Could not locate scenario media: none';
        })
        .install();
    }
    await act(async () => void render(<WorkspaceController />));
    expect(mainView.latest?.assetLoadWarning).toBe(warning);
    expect(mainView.latest?.assetPaths).toBeNull();
  });

  it('ensures the media folder whenever the open client changes to a client', async () => {
    const host = new FakeHost()
      .answer('load_app_state', () => storedState)
      .answer('get_or_create_device_uuid', () => 'd')
      .answer('load_asset_paths', () => null)
      .answer('save_app_state', () => null)
      .answer('ensure_patient_media_directory', () => 'C:\\p')
      .install();
    await act(async () => void render(<WorkspaceController />));
    await act(async () => mainView.latest!.onSelectPatient('b'));
    await act(async () => mainView.latest!.onSelectPatient(null));
    await act(async () => mainView.latest!.onSelectPatient('a'));
    expect(host.commands().slice(3)).toEqual([
      'save_app_state',
      'ensure_patient_media_directory',
      'save_app_state',
      'save_app_state',
      'ensure_patient_media_directory',
    ]);
    expect(host.calls.filter((c) => c.command === 'ensure_patient_media_directory')).toEqual([
      { command: 'ensure_patient_media_directory', args: { patientId: 'b' } },
      { command: 'ensure_patient_media_directory', args: { patientId: 'a' } },
    ]);
    expect(mainView.latest?.activePatientId).toBe('a');
  });

  it.each<[string, unknown]>([
    ['the host unreachable', 'The host could not be reached: TypeError: Failed to fetch'],
    ['a folder that cannot be read', 'Could not read app state: Permission denied'],
  ])(
    'after a failed load (%s) shows the message, saves nothing, and "Try again" loads',
    async (_name, error) => {
      const host = new FakeHost()
        .answer('load_app_state', () => {
          throw error;
        })
        .answer('get_or_create_device_uuid', () => 'd')
        .answer('load_asset_paths', () => null)
        .answer('save_app_state', () => null)
        .install();
      await act(async () => void render(<WorkspaceController />));
      expect(screen.getByRole('alert')).toHaveTextContent(LOAD_FAILED_MESSAGE);
      expect(screen.queryByText('main view')).toBeNull();
      expect(mainView.latest).toBeNull();

      // A second failure keeps the message; the host is asked again each time.
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Try again' })));
      expect(screen.getByRole('alert')).toHaveTextContent(LOAD_FAILED_MESSAGE);
      expect(host.commands().filter((c) => c === 'load_app_state')).toHaveLength(2);

      host.answer('load_app_state', () => storedState);
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Try again' })));
      expect(screen.getByText('main view')).toBeInTheDocument();
      expect(mainView.latest?.patients).toEqual(storedState.patients);
      expect(host.savedStates()).toEqual([]);
    },
  );

  it('starts empty, as for a first start, when the stored file could not be read as a workspace', async () => {
    // The host keeps such a file aside under a name of its own before it answers.
    new FakeHost()
      .answer('load_app_state', () => {
        throw 'Could not parse app state: expected a value at line 1, column 1';
      })
      .answer('get_or_create_device_uuid', () => 'd')
      .answer('load_asset_paths', () => null)
      .install();
    await act(async () => void render(<WorkspaceController />));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(mainView.latest?.patients).toEqual([]);
  });

  describe('after the window reloaded a page that stopped', () => {
    afterEach(() => {
      window.history.replaceState(null, '', '/');
      resetReloadNoticeForTests();
    });

    it.each<[string, string, boolean]>([
      ['the reload after a failure', `?${RELOADED_AFTER_FAILURE_QUERY}`, true],
      ['among other queries', `?a=1&${RELOADED_AFTER_FAILURE_QUERY}`, true],
      ['an ordinary start', '', false],
      ['another value', '?reloaded=by-hand', false],
    ])('%s (%s): notice shown: %s', (_name, query, shown) => {
      window.history.replaceState(null, '', `/index.html${query}`);
      resetReloadNoticeForTests();
      new FakeHost().install();
      render(<WorkspaceController />);
      const notice = screen.queryByText(RELOADED_AFTER_FAILURE_NOTICE);
      expect(notice !== null).toBe(shown);
      if (!shown) return;
      expect(screen.getByRole('status')).toHaveClass('page-reload-notice');
      // Said once: the address no longer carries it, so a later load says nothing.
      expect(window.location.search).toBe('');
      fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
      expect(screen.queryByText(RELOADED_AFTER_FAILURE_NOTICE)).toBeNull();
    });
  });
});
