import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DesktopAppState } from '../host-access/app-state';
import { FakeHost } from '../host-access/fake-host';
import type { MainViewProps } from './main-view';
import { ASSET_LOAD_WARNING, WorkspaceController } from './workspace-controller';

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

beforeEach(() => {
  mainView.latest = null;
  localStorage.clear();
});
afterEach(() => FakeHost.uninstall());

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
});
