import {
  lazy,
  Suspense,
  useCallback,
  useContext,
  useEffect,
  useState,
  type ComponentType,
  type ReactNode,
} from 'react';
import type { DesktopPatient, DesktopPatientProgress } from '../domain/records';
import { toMediaUrl } from '../host-access/paths';
import type { GoalRecord, GoalStates, PromptLevel } from '../domain/trial-records';
import type { ProgressReportViewProps } from './progress-report-view';
import { ScenarioTrialsRegion } from './trials-panel';
import type { ClinicalRecordBackend } from '../domain/trial-store';
import { findScenario, type Scenario } from '../scenarios/scenario-catalog';

import { ClinicalRecordBackendContext } from './clinical-record-backend';

export { ClinicalRecordBackendContext };
const scenarioTitle = (levelId: number) => findScenario(levelId).title;

// The report is a chunk of its own, loaded when first opened or fetched ahead in idle time.
const loadProgressReport = () => import('./progress-report-view');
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

export type ClinicalRecord = {
  /** The Trials region of the level detail; null without an open client. */
  trialsRegion: ReactNode;
  /** The report region of the workspace; null while it is closed. */
  reportRegion: ReactNode;
  openReport: () => void;
  closeReport: () => void;
  /** The open client's goals not yet ended, for the library's marks and filter. */
  goalStates: GoalStates;
};

const noGoals: GoalStates = new Map();

/** The open client's goal states: read when the client opens, then as each goal is read again. */
function useGoalStates(backend: ClinicalRecordBackend | null, clientId: string | null) {
  const [held, setHeld] = useState<{ clientId: string | null; states: GoalStates }>({
    clientId: null,
    states: noGoals,
  });
  useEffect(() => {
    let live = true;
    if (!backend || !clientId) return;
    backend.store
      .listGoals(clientId)
      .then((goals) => {
        const states = new Map(
          goals.filter((g) => g.endedAt === null).map((g) => [g.levelId, g.status] as const),
        );
        if (live) setHeld({ clientId, states });
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [backend, clientId]);
  const onGoalRead = useCallback(
    (levelId: number, goal: GoalRecord | null) =>
      setHeld((h) => {
        if (h.clientId !== clientId || h.states.get(levelId) === goal?.status) return h;
        const states = new Map(h.states);
        if (goal) states.set(levelId, goal.status);
        else states.delete(levelId);
        return { clientId, states };
      }),
    [clientId],
  );
  return { states: held.clientId === clientId ? held.states : noGoals, onGoalRead };
}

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
  const backend = useContext(ClinicalRecordBackendContext);
  const clientId = activeClient?.id ?? null;
  const goals = useGoalStates(backend, clientId);
  const takePath = clientRecords.get(selectedScenario.id)?.compositePath ?? null;
  const posterUrl = useCallback(
    (levelId: number) => toMediaUrl(clientRecords.get(levelId)?.compositePosterPath),
    [clientRecords],
  );

  const closeReport = useCallback(() => setReportFor(null), []);
  return {
    trialsRegion:
      backend && activeClient ? (
        <ScenarioTrialsRegion
          store={backend.store}
          patientId={activeClient.id}
          levelId={selectedScenario.id}
          takePath={takePath}
          promptLevel={promptLevel}
          onPromptLevelChange={setPromptLevel}
          onGoalRead={goals.onGoalRead}
        />
      ) : null,
    reportRegion:
      backend && activeClient && reportFor === activeClient.id ? (
        <Suspense fallback={null}>
          <ProgressReportView
            key={activeClient.id}
            patientId={activeClient.id}
            clientName={activeClient.name}
            listTrials={backend.store.listTrials}
            listGoals={backend.store.listGoals}
            details={backend.store}
            clientRecord={backend.store}
            summarizeTrials={backend.store.summarizeTrials}
            files={backend.files}
            scenarioTitle={scenarioTitle}
            posterUrl={posterUrl}
            onClose={closeReport}
          />
        </Suspense>
      ) : null,
    openReport: () => setReportFor(clientId),
    closeReport,
    goalStates: goals.states,
  };
}
