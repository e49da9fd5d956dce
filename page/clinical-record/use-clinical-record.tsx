import { createContext, useCallback, useContext, useState, type ReactNode } from 'react';
import type { DesktopPatient, DesktopPatientProgress } from '../domain/records';
import { toMediaUrl } from '../host-access/paths';
import type { PromptLevel } from '../domain/trial-records';
import { ProgressReportView } from './progress-report-view';
import { ScenarioTrialsRegion } from './trials-panel';
import type { ClinicalRecordBackend } from '../domain/trial-store';
import { findScenario, type Scenario } from '../scenarios/scenario-catalog';

/** The store and file calls the page was composed with; without them there is no record. */
export const ClinicalRecordBackendContext = createContext<ClinicalRecordBackend | null>(null);
const scenarioTitle = (levelId: number) => findScenario(levelId).title;

export type ClinicalRecord = {
  /** The Trials region of the level detail; null without an open client. */
  trialsRegion: ReactNode;
  /** The report region of the workspace; null while it is closed. */
  reportRegion: ReactNode;
  openReport: () => void;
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
  const backend = useContext(ClinicalRecordBackendContext);
  const clientId = activeClient?.id ?? null;
  const takePath = clientRecords.get(selectedScenario.id)?.compositePath ?? null;
  const posterUrl = useCallback(
    (levelId: number) => toMediaUrl(clientRecords.get(levelId)?.compositePosterPath),
    [clientRecords],
  );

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
        />
      ) : null,
    reportRegion:
      backend && activeClient && reportFor === activeClient.id ? (
        <ProgressReportView
          key={activeClient.id}
          patientId={activeClient.id}
          clientName={activeClient.name}
          listTrials={backend.store.listTrials}
          summarizeTrials={backend.store.summarizeTrials}
          files={backend.files}
          scenarioTitle={scenarioTitle}
          posterUrl={posterUrl}
          onClose={() => setReportFor(null)}
        />
      ) : null,
    openReport: () => setReportFor(clientId),
  };
}
