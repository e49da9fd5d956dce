import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useState,
  type ComponentType,
  type ReactNode,
} from 'react';
import type { ProgressReportViewProps } from '../workspace/progress-report-view';
import type { DesktopPatient, DesktopPatientProgress } from '../domain/records';
import { toMediaUrl } from '../host-access/paths';
import {
  canSaveReportFiles,
  canSummarizeTrials,
  deleteTrial,
  listTrials,
  openMediaFile,
  recordTrial,
  saveProgressReportPdf,
  summarizeTrials,
} from '../host-access/trial-commands';
import type { PromptLevel } from '../host-access/trial-records';
import { ScenarioTrialsRegion } from '../recording/trials-panel';
import type { TrialStore } from '../domain/trial-store';
import { findScenario, type Scenario } from '../scenarios/scenario-catalog';

// The report is a chunk of its own, loaded when first opened or fetched ahead in idle time.
const loadProgressReport = () => import('../workspace/progress-report-view');
const ProgressReportView = lazy<ComponentType<ProgressReportViewProps>>(() =>
  loadProgressReport().then(
    (module) => ({ default: module.ProgressReportView }),
    // Unreachable from the executable's own files; the report then closes rather than the page.
    () => ({ default: ReportNotLoaded }),
  ),
);

function ReportNotLoaded({ onClose }: ProgressReportViewProps) {
  useEffect(onClose, [onClose]);
  return null;
}

/** Fetches the report's chunk ahead, so that the first report does not wait for it. */
export function preloadProgressReport(): Promise<void> {
  return loadProgressReport().then(
    () => undefined,
    () => undefined,
  );
}

const trialStore: TrialStore = { recordTrial, listTrials, deleteTrial };
const reportFiles = { saveProgressReportPdf, openMediaFile };
const scenarioTitle = (levelId: number) => findScenario(levelId).title;

export type ClinicalRecord = {
  /** The Trials region of the level detail; null without an open client. */
  trialsRegion: ReactNode;
  /** The report region of the workspace; null while it is closed. */
  reportRegion: ReactNode;
  openReport: () => void;
  closeReport: () => void;
};

/** The clinical record's regions for the open client and the selected scenario. */
export function useClinicalRecord(
  activeClient: DesktopPatient | null,
  selectedScenario: Scenario,
  clientRecords: ReadonlyMap<number, DesktopPatientProgress>,
): ClinicalRecord {
  // The prompt level chosen last stays for the next trials, in every scenario.
  const [promptLevel, setPromptLevel] = useState<PromptLevel>('independent');
  // The report belongs to the client it was opened for and closes when another one opens.
  const [reportFor, setReportFor] = useState<string | null>(null);
  const clientId = activeClient?.id ?? null;
  const takePath = clientRecords.get(selectedScenario.id)?.compositePath ?? null;
  const posterUrl = useCallback(
    (levelId: number) => toMediaUrl(clientRecords.get(levelId)?.compositePosterPath),
    [clientRecords],
  );

  const closeReport = useCallback(() => setReportFor(null), []);
  return {
    trialsRegion: activeClient ? (
      <ScenarioTrialsRegion
        store={trialStore}
        patientId={activeClient.id}
        levelId={selectedScenario.id}
        takePath={takePath}
        promptLevel={promptLevel}
        onPromptLevelChange={setPromptLevel}
      />
    ) : null,
    reportRegion:
      activeClient && reportFor === activeClient.id ? (
        <Suspense fallback={null}>
          <ProgressReportView
            key={activeClient.id}
            patientId={activeClient.id}
            clientName={activeClient.name}
            listTrials={listTrials}
            summarizeTrials={canSummarizeTrials() ? summarizeTrials : undefined}
            files={canSaveReportFiles() ? reportFiles : null}
            scenarioTitle={scenarioTitle}
            posterUrl={posterUrl}
            onClose={closeReport}
          />
        </Suspense>
      ) : null,
    openReport: () => setReportFor(clientId),
    closeReport: () => setReportFor(null),
  };
}
