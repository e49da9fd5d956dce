import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import type {
  AssetPaths,
  DesktopAppSettings,
  DesktopPatient,
  DesktopPatientProgress,
} from '../host-access/app-state';
import { scenarioCatalog, type Scenario } from '../scenarios/scenario-catalog';
import { sendUsageEvent } from '../telemetry/usage-telemetry';
import {
  APP_VERSION,
  ClientManagementScreen,
  DeleteClientDialog,
  Sidebar,
} from '../clients/client-management';
import { useClientForm } from '../clients/use-client-form';
import {
  ClientWorkspace,
  DeleteSavedVideoDialog,
  PlaybackOverlay,
} from '../workspace/client-workspace';
import {
  cardMedia,
  doneScenarioIds,
  initialFilters,
  libraryCounts,
  progressByScenario,
  visibleScenarios,
  type LibraryFilters,
  type SortOrder,
  type StatusTab,
} from '../workspace/library';
import { ScenarioCard } from '../workspace/scenario-card';
import { LevelDetail, type PlaybackRequest } from '../recording/level-detail';
import { SaveCelebration } from '../recording/save-celebration';
import { useRecordingWorkflow } from '../recording/use-recording-workflow';
import type { WorkspaceOperations } from './workspace-store';
import { useClinicalRecord } from './clinical-record';

export type MainViewProps = WorkspaceOperations & {
  patients: DesktopPatient[];
  activePatientId: string | null;
  progress: DesktopPatientProgress[];
  settings: DesktopAppSettings;
  deviceUuid: string | null;
  assetPaths: AssetPaths | null;
  assetLoadWarning: string | null;
};

type CardOperations = {
  openScenario: (scenarioId: number) => void;
  play: (scenario: Scenario) => void;
};

/** Scrolls an element's top smoothly to the top of the view after `frames` animation frames. */
function scrollToTopAfterFrames(element: () => HTMLElement | null, frames: number) {
  const step = (left: number) => {
    if (left > 0) {
      requestAnimationFrame(() => step(left - 1));
      return;
    }
    // A document without layout (a DOM stand-in) has no scrolling to do.
    element()?.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
  };
  step(frames);
}

/** The page's single main view: the frame, client management, the workspace and the overlays. */
export function MainView({
  patients,
  activePatientId,
  progress,
  settings,
  deviceUuid,
  assetPaths,
  assetLoadWarning,
  onCreatePatient,
  onSelectPatient,
  onUpdatePatient,
  onDeletePatient,
  onDeleteScenarioProgress,
  onSaveComposite,
  onUpdateSettings,
}: MainViewProps) {
  const clientForm = useClientForm({
    patients,
    activePatientId,
    onCreatePatient,
    onUpdatePatient,
    onDeletePatient,
  });

  const [filters, setFilters] = useState<LibraryFilters>(initialFilters);
  const [statusTab, setStatusTab] = useState<StatusTab>('todo');
  const [sortOrder, setSortOrder] = useState<SortOrder>('video');
  const [searchText, setSearchText] = useState('');
  const [selectedScenarioId, setSelectedScenarioId] = useState<number | null>(
    scenarioCatalog[0].id,
  );
  const [detailOpen, setDetailOpen] = useState(false);
  const [pendingVideoDeletion, setPendingVideoDeletion] = useState<Scenario | null>(null);
  const [playback, setPlayback] = useState<PlaybackRequest | null>(null);

  const managerRef = useRef<HTMLElement>(null);
  const libraryRef = useRef<HTMLElement>(null);
  const detailRef = useRef<HTMLElement>(null);

  const activeClient = patients.find((patient) => patient.id === activePatientId) ?? null;
  const activeClientId = activeClient?.id ?? null;
  const selectedScenario =
    scenarioCatalog.find((scenario) => scenario.id === selectedScenarioId) ?? scenarioCatalog[0];

  // Rebuilt only when the records or the open client change, not on every keystroke.
  const doneIds = useMemo(
    () => doneScenarioIds(progress, activeClientId),
    [progress, activeClientId],
  );
  const clientRecords = useMemo(
    () => progressByScenario(progress, activeClientId),
    [progress, activeClientId],
  );
  const selectedProgress = clientRecords.get(selectedScenario.id) ?? null;
  const { doneCount, toDoCount } = libraryCounts(doneIds, scenarioCatalog.length);
  const visible = visibleScenarios(scenarioCatalog, doneIds, {
    statusTab,
    searchText,
    filters,
    sortOrder,
  });

  const clinicalRecord = useClinicalRecord(activeClient, selectedScenario, clientRecords);

  const workflow = useRecordingWorkflow({
    activePatientId: activeClientId,
    scenario: selectedScenario,
    assetPaths,
    deviceUuid,
    settings,
    onSaveComposite,
  });

  const openScenario = (scenarioId: number) => {
    if (scenarioId !== selectedScenarioId) workflow.resetRecordingWorkflow();
    setSelectedScenarioId(scenarioId);
    setDetailOpen(true);
    sendUsageEvent({
      deviceUuid,
      enabled: settings.shareAnonymousUsageData,
      eventType: 'video_opened',
      videoNumber: scenarioId,
    });
    scrollToTopAfterFrames(() => detailRef.current, 1);
  };

  const backToVideoSelection = () => {
    setDetailOpen(false);
    // The library is laid out again before it can be scrolled to.
    scrollToTopAfterFrames(() => libraryRef.current, 2);
  };

  const backToMainMenu = () => {
    setSelectedScenarioId(null);
    setDetailOpen(false);
    workflow.resetRecordingWorkflow();
    onSelectPatient(null);
    scrollToTopAfterFrames(() => managerRef.current, 2);
  };

  const confirmDeleteSavedVideo = async () => {
    const scenario = pendingVideoDeletion;
    if (!activeClient || !scenario) return;
    try {
      await onDeleteScenarioProgress(activeClient.id, scenario.id);
    } catch {
      // The confirmation stays open and the card as it was; "Cancel" still closes it.
      return;
    }
    if (scenario.id === selectedScenario.id) {
      workflow.resetRecordingWorkflow();
      setDetailOpen(false);
    }
    setPendingVideoDeletion(null);
  };

  // Cards keep the same actions from render to render, so that a search keystroke or a tab
  // switch re-renders only the cards that come and go. The actions call the latest operations.
  const latestActions = useRef<CardOperations | null>(null);
  useLayoutEffect(() => {
    latestActions.current = {
      openScenario,
      play: (scenario: Scenario) => {
        const src = cardMedia(clientRecords.get(scenario.id)).compositeVideoSrc;
        if (src) setPlayback({ title: scenario.title, src });
      },
    };
  });
  const cardActions = useMemo(
    () =>
      new Map(
        scenarioCatalog.map((scenario) => [
          scenario.id,
          {
            open: () => latestActions.current?.openScenario(scenario.id),
            play: () => latestActions.current?.play(scenario),
            remove: () => setPendingVideoDeletion(scenario),
          },
        ]),
      ),
    [],
  );

  const clientOpen = activeClient !== null;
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
      <main className={detailOpen ? 'content content-detail-mode' : 'content'}>
        {assetLoadWarning ? (
          <section className="card">
            <p className="eyebrow">Bundled Media Warning</p>
            <p className="muted">{assetLoadWarning}</p>
          </section>
        ) : null}
        {!detailOpen && !clientOpen ? (
          <ClientManagementScreen
            patients={patients}
            progress={progress}
            settings={settings}
            form={clientForm}
            managerRef={managerRef}
            onSelectPatient={onSelectPatient}
            onUpdateSettings={onUpdateSettings}
          />
        ) : null}
        {!detailOpen && activeClient ? (
          <ClientWorkspace
            clientName={activeClient.name}
            appVersion={APP_VERSION}
            statusTab={statusTab}
            onSelectTab={setStatusTab}
            toDoCount={toDoCount}
            doneCount={doneCount}
            filters={filters}
            onFiltersChange={setFilters}
            sortOrder={sortOrder}
            onSortOrderChange={setSortOrder}
            searchText={searchText}
            onSearchTextChange={setSearchText}
            visibleCount={visible.length}
            onMainMenu={backToMainMenu}
            libraryRef={libraryRef}
            onOpenReport={clinicalRecord.openReport}
            report={clinicalRecord.reportRegion}
          >
            {visible.map((scenario) => {
              const media = cardMedia(clientRecords.get(scenario.id));
              const videoSrc = media.compositeVideoSrc;
              return (
                <ScenarioCard
                  key={scenario.id}
                  scenario={scenario}
                  completed={media.completed}
                  assetPaths={assetPaths}
                  selected={scenario.id === selectedScenarioId}
                  onSelect={cardActions.get(scenario.id)!.open}
                  clickableThumbnail={!media.completed}
                  compositeVideoSrc={videoSrc}
                  compositePosterSrc={media.compositePosterSrc}
                  onPlayComposite={videoSrc ? cardActions.get(scenario.id)!.play : null}
                  onDelete={media.completed ? cardActions.get(scenario.id)!.remove : null}
                />
              );
            })}
          </ClientWorkspace>
        ) : null}
        <LevelDetail
          workflow={workflow}
          detailOpen={detailOpen}
          scenario={selectedScenario}
          activePatient={activeClient}
          selectedProgress={selectedProgress}
          assetPaths={assetPaths}
          onBackToVideoSelection={backToVideoSelection}
          onBackToMainMenu={backToMainMenu}
          onWatchVideo={setPlayback}
          sectionRef={detailRef}
          trials={clinicalRecord.trialsRegion}
        />
        {clientForm.pendingDeletePatient ? (
          <DeleteClientDialog
            patient={clientForm.pendingDeletePatient}
            onConfirm={clientForm.confirmDelete}
            onCancel={clientForm.cancelDelete}
          />
        ) : null}
        {pendingVideoDeletion ? (
          <DeleteSavedVideoDialog
            title={pendingVideoDeletion.title}
            onConfirm={() => void confirmDeleteSavedVideo()}
            onCancel={() => setPendingVideoDeletion(null)}
          />
        ) : null}
        {playback ? (
          <PlaybackOverlay
            title={playback.title}
            src={playback.src}
            onClose={() => setPlayback(null)}
          />
        ) : null}
        <SaveCelebration shown={workflow.celebrationShown} />
      </main>
    </div>
  );
}
