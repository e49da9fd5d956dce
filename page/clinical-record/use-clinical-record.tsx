import { useCallback, useState, type ReactNode } from 'react';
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
import type { PromptLevel } from '../domain/trial-records';
import { ProgressReportView } from './progress-report-view';
import { ScenarioTrialsRegion } from './trials-panel';
import type { TrialStore } from '../domain/trial-store';
import { findScenario, type Scenario } from '../scenarios/scenario-catalog';

const trialStore: TrialStore = { recordTrial, listTrials, deleteTrial };
const reportFiles = { saveProgressReportPdf, openMediaFile };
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
  const clientId = activeClient?.id ?? null;
  const takePath = clientRecords.get(selectedScenario.id)?.compositePath ?? null;
  const posterUrl = useCallback(
    (levelId: number) => toMediaUrl(clientRecords.get(levelId)?.compositePosterPath),
    [clientRecords],
  );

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
        <ProgressReportView
          key={activeClient.id}
          patientId={activeClient.id}
          clientName={activeClient.name}
          listTrials={listTrials}
          summarizeTrials={canSummarizeTrials() ? summarizeTrials : undefined}
          files={canSaveReportFiles() ? reportFiles : null}
          scenarioTitle={scenarioTitle}
          posterUrl={posterUrl}
          onClose={() => setReportFor(null)}
        />
      ) : null,
    openReport: () => setReportFor(clientId),
  };
}
