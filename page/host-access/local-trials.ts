import type { RecordTrialRequest, TrialQuery, TrialRecord } from '../domain/trial-records';
import type { TrialStore } from '../domain/trial-store';

// Trials in local storage (browser mode), under their own key and in the host's shapes.

export const LOCAL_TRIALS_KEY = 'ombrevo-desktop-trials';

function readAll(): TrialRecord[] {
  const text = window.localStorage.getItem(LOCAL_TRIALS_KEY);
  if (!text) return [];
  try {
    const stored: unknown = JSON.parse(text);
    return Array.isArray(stored) ? (stored as TrialRecord[]) : [];
  } catch {
    return [];
  }
}

function writeAll(trials: TrialRecord[]): void {
  window.localStorage.setItem(LOCAL_TRIALS_KEY, JSON.stringify(trials));
}

export function recordLocalTrial(request: RecordTrialRequest): TrialRecord {
  const trials = readAll();
  const trial: TrialRecord = {
    id: trials.reduce((max, t) => Math.max(max, t.id), 0) + 1,
    patientId: request.patientId,
    levelId: request.levelId,
    result: request.result,
    promptLevel: request.promptLevel,
    note: request.note ?? null,
    takePath: request.takePath ?? null,
    recordedAt: new Date().toISOString(),
  };
  trials.push(trial);
  writeAll(trials);
  return trial;
}

/** Oldest first by `recordedAt`, then `id`; `from` inclusive, `to` exclusive. */
export function listLocalTrials(query: TrialQuery): TrialRecord[] {
  const from = query.from ? Date.parse(query.from) : -Infinity;
  const to = query.to ? Date.parse(query.to) : Infinity;
  return readAll()
    .filter((t) => {
      if (t.patientId !== query.patientId) return false;
      const at = Date.parse(t.recordedAt);
      return at >= from && at < to;
    })
    .sort((a, b) => Date.parse(a.recordedAt) - Date.parse(b.recordedAt) || a.id - b.id);
}

export function deleteLocalTrial(patientId: string, id: number): void {
  const trials = readAll();
  const kept = trials.filter((t) => !(t.patientId === patientId && t.id === id));
  if (kept.length === trials.length) throw new Error(`No trial ${id} for this client`);
  writeAll(kept);
}

export function deleteLocalPatientTrials(patientId: string): void {
  writeAll(readAll().filter((t) => t.patientId !== patientId));
}

/** The clinical record in local storage; the report is built from the list of trials. */
export const localTrialStore: TrialStore = {
  recordTrial: async (request) => recordLocalTrial(request),
  listTrials: async (query) => listLocalTrials(query),
  deleteTrial: async (patientId, id) => deleteLocalTrial(patientId, id),
  deletePatientTrials: async (patientId) => deleteLocalPatientTrials(patientId),
};
