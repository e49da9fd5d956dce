import { invokeHostCommand, isHostAvailable } from './host-bridge';
import type {
  RecordTrialRequest,
  TrialQuery,
  TrialRecord,
  TrialSummary,
  TrialSummaryQuery,
} from '../domain/trial-records';
import {
  deleteLocalPatientTrials,
  deleteLocalTrial,
  listLocalTrials,
  recordLocalTrial,
} from './local-trials';

// The clinical record and the two shell calls behind it. Unlike the read-type workspace
// wrappers, every failure here reaches the caller: a trial that was not stored must not look
// stored, and the clinician is told.

/** Stores one trial and answers it with its id and time. */
export async function recordTrial(request: RecordTrialRequest): Promise<TrialRecord> {
  if (!isHostAvailable()) return recordLocalTrial(request);
  return invokeHostCommand<TrialRecord>('record_trial', {
    patientId: request.patientId,
    levelId: request.levelId,
    result: request.result,
    promptLevel: request.promptLevel,
    note: request.note ?? null,
    takePath: request.takePath ?? null,
  });
}

/** The client's trials in the range, oldest first. */
export async function listTrials(query: TrialQuery): Promise<TrialRecord[]> {
  if (!isHostAvailable()) return listLocalTrials(query);
  return invokeHostCommand<TrialRecord[]>('list_trials', {
    patientId: query.patientId,
    from: query.from ?? null,
    to: query.to ?? null,
  });
}

/**
 * The client's trials tallied by the host for a progress report: far less to send than the list
 * of a year of trials. Only with the host (canSummarizeTrials()).
 */
export async function summarizeTrials(query: TrialSummaryQuery): Promise<TrialSummary> {
  return invokeHostCommand<TrialSummary>('summarize_trials', {
    patientId: query.patientId,
    bounds: query.bounds,
  });
}

export async function deleteTrial(patientId: string, id: number): Promise<void> {
  if (!isHostAvailable()) return deleteLocalTrial(patientId, id);
  await invokeHostCommand('delete_trial', { patientId, id });
}

/** Deletes every trial of the client; nothing to delete is fine. */
export async function deletePatientTrials(patientId: string): Promise<void> {
  if (!isHostAvailable()) return deleteLocalPatientTrials(patientId);
  await invokeHostCommand('delete_patient_trials', { patientId });
}

/** Whether the host tallies trials for the report (`summarizeTrials`). */
export function canSummarizeTrials(): boolean {
  return isHostAvailable();
}

/** Whether the window can print the report to a file and open files (host mode only). */
export function canSaveReportFiles(): boolean {
  return isHostAvailable();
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

/** Opens a file of the client media folders in the system's viewer. Rejects in browser mode. */
export async function openMediaFile(path: string): Promise<void> {
  await invokeHostCommand('open_media_file', { path });
}
