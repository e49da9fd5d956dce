import { useState } from 'react';
import { useWorkspace } from '../controller/use-workspace';
import { takeReloadNotice } from '../host-access/page-lifecycle';
import { MainView } from './main-view';
import { ClinicalRecordBackendContext } from '../clinical-record/clinical-record-backend';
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
 * Said once when the window reloaded the page after its process stopped, until dismissed.
 */
function ReloadNotice({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  return (
    <div className="page-reload-notice" role="status">
      <p>{text}</p>
      <button type="button" className="page-reload-notice-dismiss" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}

/**
 * The page's root: the loading screen, then `MainView` with the controller's operations, or
 * the message of a failed load with "Try again".
 */
export function WorkspaceController() {
  const [reloadNotice, setReloadNotice] = useState(takeReloadNotice);
  const notice = reloadNotice ? (
    <ReloadNotice text={reloadNotice} onDismiss={() => setReloadNotice(null)} />
  ) : null;
  return (
    <>
      {notice}
      <WorkspaceScreens />
    </>
  );
}

function WorkspaceScreens() {
  // The clinical record's store is chosen here, once, for the whole page.
  const [record] = useState(chooseClinicalRecordBackend);
  const { workspace, loaded, loadFailed, retryLoad, store, deletingPatientIds } = useWorkspace(
    record.store,
  );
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
        deletingPatientIds={deletingPatientIds}
        onCreatePatient={store.onCreatePatient}
        onSelectPatient={store.onSelectPatient}
        onUpdatePatient={store.onUpdatePatient}
        onDeletePatient={store.onDeletePatient}
        onDeleteScenarioProgress={store.onDeleteScenarioProgress}
        onSaveComposite={store.onSaveComposite}
        onUpdateSettings={store.onUpdateSettings}
        onKeepFoundVideo={store.onKeepFoundVideo}
        onDeleteFoundVideo={store.onDeleteFoundVideo}
      />
    </ClinicalRecordBackendContext.Provider>
  );
}
