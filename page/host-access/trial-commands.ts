import { invokeHostCommand, isHostAvailable } from './host-bridge';
import {
  NoViewerError,
  type ClinicalRecordBackend,
  type ReportFiles,
  type TrialStore,
} from '../domain/trial-store';
import type {
  ClientDetails,
  GoalRecord,
  PracticeNote,
  RecordTrialRequest,
  ReportDetails,
  TrialQuery,
  TrialRecord,
  TrialSummary,
  TrialSummaryQuery,
  UpdateTrialRequest,
} from '../domain/trial-records';
import { localTrialStore } from './local-trials';

// The clinical record over the host's commands, and the two shell calls behind the report.
// Unlike the read-type workspace wrappers, every failure here reaches the caller: a trial that
// was not stored must not look stored, and the clinician is told.

/** Stores one trial and answers it with its id and time. */
export async function recordTrial(request: RecordTrialRequest): Promise<TrialRecord> {
  return invokeHostCommand<TrialRecord>('record_trial', {
    patientId: request.patientId,
    levelId: request.levelId,
    result: request.result,
    promptLevel: request.promptLevel,
    note: request.note ?? null,
    takePath: request.takePath ?? null,
    // Sent only for an earlier day: a trial of now carries no time of its own.
    ...(request.practisedAt ? { practisedAt: request.practisedAt } : {}),
  });
}

/** The client's trials in the range, oldest first. */
export async function listTrials(query: TrialQuery): Promise<TrialRecord[]> {
  return invokeHostCommand<TrialRecord[]>('list_trials', {
    patientId: query.patientId,
    from: query.from ?? null,
    to: query.to ?? null,
  });
}

/**
 * The client's trials tallied by the host for a progress report: far less to send than the list
 * of a year of trials.
 */
export async function summarizeTrials(query: TrialSummaryQuery): Promise<TrialSummary> {
  return invokeHostCommand<TrialSummary>('summarize_trials', {
    patientId: query.patientId,
    bounds: query.bounds,
  });
}

export async function deleteTrial(patientId: string, id: number): Promise<void> {
  await invokeHostCommand('delete_trial', { patientId, id });
}

/** Changes a trial's result, prompt level and note; answers the trial as stored. */
export async function updateTrial(request: UpdateTrialRequest): Promise<TrialRecord> {
  return invokeHostCommand<TrialRecord>('update_trial', {
    patientId: request.patientId,
    id: request.id,
    result: request.result,
    promptLevel: request.promptLevel,
    note: request.note ?? null,
  });
}

/** Deletes every trial of the client; nothing to delete is fine. */
export async function deletePatientTrials(patientId: string): Promise<void> {
  await invokeHostCommand('delete_patient_trials', { patientId });
}

/**
 * Prints the page as it shows now (the report view) into the client's media folder and answers
 * the absolute path written. `from`/`to` are "YYYY-MM-DD". Rejects in browser mode.
 */
export async function saveProgressReportPdf(
  patientId: string,
  from: string,
  to: string,
): Promise<string> {
  return invokeHostCommand<string>('save_progress_report_pdf', { patientId, from, to });
}

// The host's answer when the system has no program for the file (open_media_file).
const noViewerText = 'the system has no viewer for it';

/**
 * Opens a file of the client media folders in the system's viewer. Rejects with NoViewerError
 * when no program opens it, and otherwise as the host answers; rejects in browser mode.
 */
export async function openMediaFile(path: string): Promise<void> {
  try {
    await invokeHostCommand('open_media_file', { path });
  } catch (error) {
    const text = error instanceof Error ? error.message : String(error);
    throw text.endsWith(noViewerText) ? new NoViewerError() : error;
  }
}

export const hostTrialStore: TrialStore = {
  recordTrial,
  listTrials,
  deleteTrial,
  updateTrial,
  deletePatientTrials,
  summarizeTrials,
  setGoal: (request) =>
    invokeHostCommand<GoalRecord>('set_goal', {
      patientId: request.patientId,
      levelId: request.levelId,
      percent: request.percent,
      promptLevel: request.promptLevel,
      days: request.days,
      minTrials: request.minTrials,
    }),
  endGoal: async (patientId, levelId) => {
    await invokeHostCommand('end_goal', { patientId, levelId });
  },
  listGoals: (patientId) => invokeHostCommand<GoalRecord[]>('list_goals', { patientId }),
  loadReportDetails: () => invokeHostCommand<ReportDetails>('load_report_details'),
  saveReportDetails: async ({ clinicianName, practiceName }) => {
    await invokeHostCommand('save_report_details', { clinicianName, practiceName });
  },
  listPracticeNotes: (patientId) =>
    invokeHostCommand<PracticeNote[]>('list_practice_notes', { patientId }),
  savePracticeNote: (patientId, day, note) =>
    invokeHostCommand<PracticeNote | null>('save_practice_note', { patientId, day, note }),
  loadClientDetails: (patientId) =>
    invokeHostCommand<ClientDetails>('load_client_details', { patientId }),
  saveClientDetails: (patientId, { dateOfBirth, identifier }) =>
    invokeHostCommand<ClientDetails>('save_client_details', { patientId, dateOfBirth, identifier }),
};

const hostReportFiles: ReportFiles = {
  saveProgressReportPdf,
  openMediaFile,
  saveTrialsCsv: (patientId, from, to, csv) =>
    invokeHostCommand<string>('save_trials_csv', { patientId, from, to, csv }),
};

/**
 * The clinical record this page uses: the host's where the page runs in the window, local
 * storage in a browser. Called once, where the page is composed.
 */
export function chooseClinicalRecordBackend(): ClinicalRecordBackend {
  return isHostAvailable()
    ? { store: hostTrialStore, files: hostReportFiles }
    : { store: localTrialStore, files: null };
}
