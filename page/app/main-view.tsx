import { useEffect, type ReactNode } from 'react';
import { APP_VERSION } from '../domain/app-version';
import { groupClientProgressWhenIdle } from '../domain/client-progress';
import type {
  AssetPaths,
  DesktopAppSettings,
  DesktopPatient,
  DesktopPatientProgress,
} from '../domain/records';
import type { WorkspaceOperations } from '../domain/workspace-operations';
import { ClientManagementScreen, DeleteClientDialog, Sidebar } from '../clients/client-management';
import { useClientForm, type ClientFormState } from '../clients/use-client-form';
import { DeleteSavedVideoDialog, PlaybackOverlay } from '../workspace/client-workspace';
import { LibraryScreen } from '../workspace/library-screen';
import { useLibraryView } from '../workspace/use-library-view';
import { LevelDetail } from '../recording/level-detail';
import { SaveCelebration } from '../recording/save-celebration';
import { useRecordingWorkflow } from '../recording/use-recording-workflow';
import { useClinicalRecord } from '../clinical-record/use-clinical-record';
import { useScreenFocus } from '../ui/use-screen-focus';
import { usePlayback } from './use-playback';
import { useSavedVideoDeletion } from './use-saved-video-deletion';
import { useScenarioNavigation, useScenarioSelection } from './use-scenario-navigation';

export type MainViewProps = WorkspaceOperations & {
  patients: DesktopPatient[];
  activePatientId: string | null;
  progress: DesktopPatientProgress[];
  settings: DesktopAppSettings;
  deviceUuid: string | null;
  assetPaths: AssetPaths | null;
  assetLoadWarning: string | null;
};

/** The frame: the shell in its mode, the sidebar and the content area. */
function Frame({
  detailOpen,
  clientOpen,
  children,
}: {
  detailOpen: boolean;
  clientOpen: boolean;
  children: ReactNode;
}) {
  useScreenFocus(detailOpen ? 'level-detail' : clientOpen ? 'workspace' : 'clients');
  const shellClass = [
    'desktop-shell',
    detailOpen ? 'detail-mode' : null,
    detailOpen || clientOpen ? 'workspace-mode' : null,
  ]
    .filter(Boolean)
    .join(' ');
  return (
    <div className={shellClass}>
      <Sidebar hidden={detailOpen || clientOpen} />
      <main className={detailOpen ? 'content content-detail-mode' : 'content'}>{children}</main>
    </div>
  );
}

function AssetWarning({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <section className="card">
      <p className="eyebrow">Bundled Media Warning</p>
      <p className="muted">{text}</p>
    </section>
  );
}

/** The dialogs, the playback overlay and the save celebration, over whatever is on screen. */
function Overlays({
  clientForm,
  deletion,
  playback,
  celebrationShown,
}: {
  clientForm: ClientFormState;
  deletion: ReturnType<typeof useSavedVideoDeletion>;
  playback: ReturnType<typeof usePlayback>;
  celebrationShown: boolean;
}) {
  return (
    <>
      {clientForm.pendingDeletePatient ? (
        <DeleteClientDialog
          client={clientForm.pendingDeletePatient}
          onConfirm={clientForm.confirmDelete}
          onCancel={clientForm.cancelDelete}
        />
      ) : null}
      {deletion.pendingVideoDeletion ? (
        <DeleteSavedVideoDialog
          title={deletion.pendingVideoDeletion.title}
          onConfirm={deletion.confirm}
          onCancel={deletion.cancel}
        />
      ) : null}
      {playback.playback ? (
        <PlaybackOverlay
          title={playback.playback.title}
          src={playback.playback.src}
          onClose={playback.close}
        />
      ) : null}
      <SaveCelebration shown={celebrationShown} />
    </>
  );
}

/** Every concern of the main view, one hook each, wired to one another. */
function useMainView(props: MainViewProps) {
  const { patients, activePatientId, progress, settings, deviceUuid, assetPaths } = props;
  const clientForm = useClientForm(props);
  const activeClient = patients.find((client) => client.id === activePatientId) ?? null;
  const clientId = activeClient?.id ?? null;
  const library = useLibraryView(progress, clientId);
  useEffect(() => groupClientProgressWhenIdle(progress), [progress]);
  const selection = useScenarioSelection();
  const { selectedScenario } = selection;
  const workflow = useRecordingWorkflow({
    client: activeClient && { id: activeClient.id, name: activeClient.name },
    scenario: selectedScenario,
    assetPaths,
    deviceUuid,
    settings,
    onSaveComposite: props.onSaveComposite,
  });
  const navigation = useScenarioNavigation({
    selection,
    resetRecordingWorkflow: workflow.resetRecordingWorkflow,
    deviceUuid,
    settings,
    onSelectPatient: props.onSelectPatient,
  });
  const clinicalRecord = useClinicalRecord(activeClient, selectedScenario, library.clientRecords);
  const playback = usePlayback();
  const deletion = useSavedVideoDeletion({
    clientId,
    selectedScenarioId: selectedScenario.id,
    onDeleteScenarioProgress: props.onDeleteScenarioProgress,
    onSelectedDeleted: () => {
      workflow.resetRecordingWorkflow();
      selection.setDetailOpen(false);
    },
  });
  return {
    clientForm,
    activeClient,
    library,
    selection,
    workflow,
    navigation,
    clinicalRecord,
    playback,
    deletion,
  };
}

/** The page's single main view: the frame, client management, the workspace and the overlays. */
export function MainView(props: MainViewProps) {
  const { patients, progress, settings, assetPaths } = props;
  const view = useMainView(props);
  const { activeClient, library, selection, navigation, clinicalRecord, playback } = view;
  const { selectedScenario, detailOpen } = selection;
  return (
    <Frame detailOpen={detailOpen} clientOpen={activeClient !== null}>
      <AssetWarning text={props.assetLoadWarning} />
      {!detailOpen && !activeClient ? (
        <ClientManagementScreen
          patients={patients}
          progress={progress}
          settings={settings}
          form={view.clientForm}
          managerRef={navigation.managerRef}
          onSelectPatient={props.onSelectPatient}
          onUpdateSettings={props.onUpdateSettings}
        />
      ) : null}
      {!detailOpen && activeClient ? (
        <LibraryScreen
          clientName={activeClient.name}
          appVersion={APP_VERSION}
          view={library}
          assetPaths={assetPaths}
          selectedScenarioId={selection.selectedScenarioId}
          onOpenScenario={navigation.openScenario}
          onPlay={playback.play}
          onRequestDelete={view.deletion.request}
          onMainMenu={navigation.backToMainMenu}
          libraryRef={navigation.libraryRef}
          onOpenReport={clinicalRecord.openReport}
          report={clinicalRecord.reportRegion}
          goalStates={clinicalRecord.goalStates}
        />
      ) : null}
      <LevelDetail
        workflow={view.workflow}
        detailOpen={detailOpen}
        scenario={selectedScenario}
        client={activeClient}
        selectedProgress={library.clientRecords.get(selectedScenario.id) ?? null}
        assetPaths={assetPaths}
        onBackToVideoSelection={navigation.backToVideoSelection}
        onBackToMainMenu={navigation.backToMainMenu}
        onWatchVideo={playback.play}
        sectionRef={navigation.detailRef}
        trials={clinicalRecord.trialsRegion}
      />
      <Overlays
        clientForm={view.clientForm}
        deletion={view.deletion}
        playback={playback}
        celebrationShown={view.workflow.state.celebrationShown}
      />
    </Frame>
  );
}
