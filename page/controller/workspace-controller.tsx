import { useEffect, useRef, useState } from 'react';
import { emptyAppState, type AssetPaths, type DesktopAppState } from '../host-access/app-state';
import { isHostAvailable } from '../host-access/host-bridge';
import {
  ensurePatientMediaDirectory,
  getDeviceUuid,
  loadAppState,
  loadAssetPaths,
} from '../host-access/host-commands';
import { MainView } from './main-view';
import { WorkspaceStore } from './workspace-store';

export const ASSET_LOAD_WARNING =
  'The desktop app could not resolve its bundled videos and thumbnails on this machine.';

type Loaded = {
  deviceUuid: string | null;
  assetPaths: AssetPaths | null;
  assetLoadWarning: string | null;
};

function LoadingScreen() {
  return (
    <div className="desktop-shell loading-shell">
      <main className="content">
        <section className="card">
          <p className="eyebrow">Ombrevo Desktop</p>
          <h1>Loading local workspace…</h1>
          <p className="muted">
            Opening the on-device client workspace and bundled scenario library.
          </p>
        </section>
      </main>
    </div>
  );
}

/** The page's root: loads the workspace once, then renders `MainView` with its operations. */
export function WorkspaceController() {
  const [workspace, setWorkspace] = useState<DesktopAppState>(emptyAppState);
  const [store] = useState(() => new WorkspaceStore(setWorkspace));
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const startedRef = useRef(false);

  useEffect(() => {
    // Start-up runs once per page, also when a development re-mount runs effects twice.
    if (startedRef.current) return;
    startedRef.current = true;
    void Promise.all([loadAppState(), loadAssetPaths(), getDeviceUuid()]).then(
      ([state, assetPaths, deviceUuid]) => {
        setWorkspace(store.adoptLoadedState(state));
        setLoaded({
          deviceUuid,
          assetPaths,
          assetLoadWarning: assetPaths === null && isHostAvailable() ? ASSET_LOAD_WARNING : null,
        });
      },
    );
  }, [store]);

  const activePatientId = workspace.activePatientId;
  useEffect(() => {
    if (activePatientId !== null) void ensurePatientMediaDirectory(activePatientId);
  }, [activePatientId]);

  if (!loaded) return <LoadingScreen />;
  return (
    <MainView
      patients={workspace.patients}
      activePatientId={workspace.activePatientId}
      progress={workspace.progress}
      settings={workspace.settings}
      deviceUuid={loaded.deviceUuid}
      assetPaths={loaded.assetPaths}
      assetLoadWarning={loaded.assetLoadWarning}
      onCreatePatient={store.onCreatePatient}
      onSelectPatient={store.onSelectPatient}
      onUpdatePatient={store.onUpdatePatient}
      onDeletePatient={store.onDeletePatient}
      onDeleteScenarioProgress={store.onDeleteScenarioProgress}
      onSaveComposite={store.onSaveComposite}
      onUpdateSettings={store.onUpdateSettings}
    />
  );
}
