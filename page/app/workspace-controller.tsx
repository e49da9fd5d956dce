import { useWorkspace } from '../controller/use-workspace';
import { MainView } from './main-view';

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

/** The page's root: the loading screen, then `MainView` with the controller's operations. */
export function WorkspaceController() {
  const { workspace, loaded, store } = useWorkspace();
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
