import { useWorkspace } from '../controller/use-workspace';
import { useState } from 'react';
import { MainView } from './main-view';
import { ClinicalRecordBackendContext } from '../clinical-record/use-clinical-record';
import { chooseClinicalRecordBackend } from '../host-access/trial-commands';

export { ASSET_LOAD_WARNING } from '../controller/use-workspace';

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

export const LOAD_FAILED_MESSAGE =
  'Could not open your workspace. Nothing on this computer was changed.';

// In place of the workspace when the stored one could not be loaded: nothing to change, so
// nothing that could be saved over it.
function LoadFailedScreen({ onRetry }: { onRetry: () => void }) {
  return (
    <div className="desktop-shell loading-shell">
      <main className="content">
        <section className="card" role="alert">
          <p className="eyebrow">Ombrevo Desktop</p>
          <h1>{LOAD_FAILED_MESSAGE}</h1>
          <div className="button-row">
            <button type="button" onClick={onRetry} autoFocus>
              Try again
            </button>
          </div>
        </section>
      </main>
    </div>
  );
}

/**
 * The page's root: the loading screen, then `MainView` with the controller's operations, or
 * the message of a failed load with "Try again".
 */
export function WorkspaceController() {
  // The clinical record's store is chosen here, once, for the whole page.
  const [record] = useState(chooseClinicalRecordBackend);
  const { workspace, loaded, loadFailed, retryLoad, store } = useWorkspace(record.store);
  if (loadFailed) return <LoadFailedScreen onRetry={retryLoad} />;
  if (!loaded) return <LoadingScreen />;
  return (
    <ClinicalRecordBackendContext.Provider value={record}>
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
    </ClinicalRecordBackendContext.Provider>
  );
}
