import { useEffect, type ReactNode, type RefObject } from 'react';
import { APP_VERSION } from '../domain/app-version';
import type { DesktopPatient } from '../domain/records';
import { DeleteSavedVideoDialog, PlaybackOverlay } from '../workspace/client-workspace';
import { LibraryScreen } from '../workspace/library-screen';
import { useLibraryView } from '../workspace/use-library-view';
import { LevelDetail } from '../recording/level-detail';
import { SaveCelebration } from '../recording/save-celebration';
import { useRecordingWorkflow } from '../recording/use-recording-workflow';
import { useTakeOffers } from './use-take-offers';
import { preloadComposer } from '../composer/composer-chunks';
import { preloadProgressReport, useClinicalRecord } from '../clinical-record/use-clinical-record';
import { usePlayback } from './use-playback';
import { useSavedVideoDeletion } from './use-saved-video-deletion';
import { useScenarioNavigation, useScenarioSelection } from './use-scenario-navigation';
import type { MainViewProps } from './main-view';

/** What the main view hands the workspace beside its own properties. */
export type WorkspaceRegionProps = MainViewProps & {
  activeClient: DesktopPatient | null;
  /** Whether the level detail is open; the frame, which the main view draws, shows it. */
  detailOpen: boolean;
  setDetailOpen: (open: boolean) => void;
  /** The client manager card: where "Main Menu" scrolls to. */
  managerRef: RefObject<HTMLElement | null>;
  /** The delete-client dialog, in its place among the overlays. */
  clientDialog: ReactNode;
};

/**
 * Fetches the chunks that the workspace does without until first used (the composer, the
 * report) once the page is idle, so that their first use does not wait.
 */
function preloadChunksWhenIdle(): () => void {
  if (typeof requestIdleCallback !== 'function') return () => undefined;
  const idle = requestIdleCallback(() => {
    void preloadComposer();
    void preloadProgressReport();
  });
  return () => cancelIdleCallback(idle);
}

/** Every concern of the workspace, one hook each, wired to one another. */
function useWorkspaceRegion(props: WorkspaceRegionProps) {
  const { patients, progress, settings, deviceUuid, assetPaths, activeClient } = props;
  const clientId = activeClient?.id ?? null;
  const library = useLibraryView(progress, clientId);
  useEffect(preloadChunksWhenIdle, []);
  const selection = useScenarioSelection(props.detailOpen, props.setDetailOpen);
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
    managerRef: props.managerRef,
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
  return { library, selection, workflow, navigation, clinicalRecord, playback, deletion, offers };
}

/**
 * The open client's workspace: the library, the level detail (in the page from the start,
 * hidden until opened) and the overlays over them. A chunk of its own, which client
 * management does without.
 */
export function WorkspaceRegion(props: WorkspaceRegionProps) {
  const { assetPaths, activeClient, detailOpen } = props;
  const view = useWorkspaceRegion(props);
  const { library, selection, navigation, clinicalRecord, playback, deletion } = view;
  const { selectedScenario } = selection;
  return (
    <>
      {!detailOpen && activeClient ? (
        <LibraryScreen
          clientName={activeClient.name}
          appVersion={APP_VERSION}
          view={library}
          assetPaths={assetPaths}
          selectedScenarioId={selection.selectedScenarioId}
          onOpenScenario={navigation.openScenario}
          onPlay={playback.play}
          onRequestDelete={deletion.request}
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
      {props.clientDialog}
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
      <SaveCelebration shown={view.workflow.state.celebrationShown} />
    </>
  );
}
