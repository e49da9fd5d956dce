import { useEffect, useState, type ReactNode } from 'react';
import { APP_VERSION } from '../domain/app-version';
import { groupClientProgressWhenIdle } from '../domain/client-progress';
import type {
  AssetPaths,
  DesktopAppSettings,
  DesktopPatient,
  DesktopPatientProgress,
} from '../domain/records';
import type { FoundVideoOperations, WorkspaceOperations } from '../domain/workspace-operations';
import { ClientManagementScreen, DeleteClientDialog, Sidebar } from '../clients/client-management';
import { useClientForm, type ClientFormState } from '../clients/use-client-form';
import { YourDataRegion } from '../clients/your-data-region';
import { hostDataBackups } from '../host-access/backup-commands';
import { DeleteSavedVideoDialog, PlaybackOverlay } from '../workspace/client-workspace';
import { LibraryScreen } from '../workspace/library-screen';
import { useLibraryView } from '../workspace/use-library-view';
import { LevelDetail } from '../recording/level-detail';
import { SaveCelebration } from '../recording/save-celebration';
import { useRecordingWorkflow } from '../recording/use-recording-workflow';
import { useTakeOffers } from './use-take-offers';
import { preloadComposer } from '../composer/composer-chunks';
import { preloadProgressReport, useClinicalRecord } from '../clinical-record/use-clinical-record';
import { useScreenFocus } from '../ui/use-screen-focus';
import { usePlayback } from './use-playback';
import { useSavedVideoDeletion } from './use-saved-video-deletion';
import { useScenarioNavigation, useScenarioSelection } from './use-scenario-navigation';

export type MainViewProps = WorkspaceOperations &
  Partial<FoundVideoOperations> & {
    patients: DesktopPatient[];
    activePatientId: string | null;
    progress: DesktopPatientProgress[];
    settings: DesktopAppSettings;
    deviceUuid: string | null;
    assetPaths: AssetPaths | null;
    assetLoadWarning: string | null;
    /** Clients whose deletion is under way; their cards stay listed but out of reach. */
    deletingPatientIds?: ReadonlySet<string>;
  };

/** The frame: the shell in its mode, the sidebar and the content area. */
function Frame({
  detailOpen,
  clientOpen,
  lastClientId,
  children,
}: {
  detailOpen: boolean;
  clientOpen: boolean;
  /** The client whose workspace was open last, whose card takes the focus back. */
  lastClientId: string | null;
  children: ReactNode;
}) {
  const screen = detailOpen ? 'level-detail' : clientOpen ? 'workspace' : 'clients';
  useScreenFocus(screen, (from) => returnFocusTarget(from, screen, lastClientId));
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

/** Where the clinician came from: the scenario's card in the library, the client's card. */
function returnFocusTarget(
  from: string,
  screen: string,
  lastClientId: string | null,
): HTMLElement | null {
  if (from === 'level-detail' && screen === 'workspace') {
    return document.querySelector<HTMLElement>('main .selected-card .scenario-card-button');
  }
  if (screen === 'clients' && lastClientId) {
    const card = [...document.querySelectorAll<HTMLElement>('main [data-client-id]')].find(
      (element) => element.dataset.clientId === lastClientId,
    );
    return card?.querySelector<HTMLElement>('button') ?? null;
  }
  return null;
}

/** The id of the client open now, or else of the one open last. */
function useLastClientId(clientId: string | null): string | null {
  const [last, setLast] = useState(clientId);
  if (clientId !== null && clientId !== last) setLast(clientId);
  return last;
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

/**
 * Fetches the chunks that the first screen does without (the composer, the report) once it has
 * been painted and the page is idle, so that their first use does not wait.
 */
function preloadChunksWhenIdle(): () => void {
  if (typeof requestIdleCallback !== 'function') return () => undefined;
  const idle = requestIdleCallback(() => {
    void preloadComposer();
    void preloadProgressReport();
  });
  return () => cancelIdleCallback(idle);
}

/** Every concern of the main view, one hook each, wired to one another. */
function useMainView(props: MainViewProps) {
  const { patients, activePatientId, progress, settings, deviceUuid, assetPaths } = props;
  const clientForm = useClientForm(props);
  const activeClient = patients.find((client) => client.id === activePatientId) ?? null;
  const clientId = activeClient?.id ?? null;
  const library = useLibraryView(progress, clientId);
  useEffect(() => groupClientProgressWhenIdle(progress), [progress]);
  useEffect(preloadChunksWhenIdle, []);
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
  const offers = useTakeOffers({
    clientIds: patients.map((client) => client.id),
    clientId,
    scenarioId: selectedScenario.id,
    workflow,
    clientRecords: library.clientRecords,
    operations: props,
  });
  const { setAsideAndReset } = offers;
  const navigation = useScenarioNavigation({
    selection,
    resetRecordingWorkflow: setAsideAndReset,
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
      setAsideAndReset();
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
    offers,
  };
}

/** The page's single main view: the frame, client management, the workspace and the overlays. */
export function MainView(props: MainViewProps) {
  const { patients, progress, settings, assetPaths } = props;
  const view = useMainView(props);
  const { activeClient, library, selection, navigation, clinicalRecord, playback } = view;
  const { selectedScenario, detailOpen } = selection;
  const lastClientId = useLastClientId(activeClient?.id ?? null);
  // Backups need the host: a browser keeps no files to back up.
  const [dataBackups] = useState(hostDataBackups);
  return (
    <Frame detailOpen={detailOpen} clientOpen={activeClient !== null} lastClientId={lastClientId}>
      <AssetWarning text={props.assetLoadWarning} />
      {!detailOpen && !activeClient ? (
        <ClientManagementScreen
          patients={patients}
          progress={progress}
          settings={settings}
          deletingPatientIds={props.deletingPatientIds}
          form={view.clientForm}
          managerRef={navigation.managerRef}
          firstScreenFirst={lastClientId === null}
          onSelectPatient={props.onSelectPatient}
          onUpdateSettings={props.onUpdateSettings}
        />
      ) : null}
      {!detailOpen && !activeClient && dataBackups ? (
        <YourDataRegion backups={dataBackups} />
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
          onCloseReport={clinicalRecord.closeReport}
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
        offers={view.offers.region}
        holdsOtherUnsavedMedia={view.offers.holdsSetAsideTake}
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
