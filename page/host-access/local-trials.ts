import type {
  ClientDetails,
  GoalPhaseRecord,
  GoalRecord,
  GoalRequest,
  PracticeNote,
  RecordTrialRequest,
  ReportDetails,
  TrialQuery,
  TrialRecord,
  UpdateTrialRequest,
} from '../domain/trial-records';
import { evaluateGoal, localDayOfInstant, practiceDaysOf } from '../domain/goal-mastery';
import type { TrialStore } from '../domain/trial-store';
import { isNoteWithinLength, keptNote } from '../domain/trial-rules';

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

// The note as the host keeps it; one too long is refused as the host refuses it.
function checkedNote(given: string | null | undefined): string | null {
  const note = keptNote(given);
  if (!isNoteWithinLength(note)) throw new Error('The note is longer than 500 characters');
  return note;
}

export function recordLocalTrial(request: RecordTrialRequest): TrialRecord {
  const now = new Date().toISOString();
  if (request.practisedAt && request.practisedAt > now) {
    throw new Error('A trial cannot be practised in the future');
  }
  const note = checkedNote(request.note);
  const trials = readAll();
  const trial: TrialRecord = {
    id: trials.reduce((max, t) => Math.max(max, t.id), 0) + 1,
    patientId: request.patientId,
    levelId: request.levelId,
    result: request.result,
    promptLevel: request.promptLevel,
    note,
    takePath: request.takePath ?? null,
    recordedAt: request.practisedAt ?? now,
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

export function updateLocalTrial(request: UpdateTrialRequest): TrialRecord {
  const note = checkedNote(request.note);
  const trials = readAll();
  const trial = trials.find((t) => t.patientId === request.patientId && t.id === request.id);
  if (!trial) throw new Error(`No trial ${request.id} for this client`);
  trial.result = request.result;
  trial.promptLevel = request.promptLevel;
  trial.note = note;
  writeAll(trials);
  return trial;
}

export function deleteLocalPatientTrials(patientId: string): void {
  writeAll(readAll().filter((t) => t.patientId !== patientId));
}

// Goals beside the trials, one entry per phase as the host keeps them.
export const LOCAL_GOALS_KEY = 'ombrevo-desktop-goals';

type StoredPhase = GoalPhaseRecord & {
  goalId: number;
  patientId: string;
  levelId: number;
  endedAt: string | null;
};

function readPhases(): StoredPhase[] {
  const text = window.localStorage.getItem(LOCAL_GOALS_KEY);
  if (!text) return [];
  try {
    const stored: unknown = JSON.parse(text);
    return Array.isArray(stored) ? (stored as StoredPhase[]) : [];
  } catch {
    return [];
  }
}

function writePhases(phases: StoredPhase[]): void {
  window.localStorage.setItem(LOCAL_GOALS_KEY, JSON.stringify(phases));
}

/** The client's goals, by scenario and then start, with their progress. */
export function listLocalGoals(patientId: string): GoalRecord[] {
  const phases = readPhases()
    .filter((p) => p.patientId === patientId)
    .sort((a, b) => a.levelId - b.levelId || a.goalId - b.goalId);
  const goals: GoalRecord[] = [];
  const trials = listLocalTrials({ patientId });
  for (const phase of phases) {
    let goal = goals[goals.length - 1];
    if (!goal || goal.goalId !== phase.goalId) {
      goal = {
        goalId: phase.goalId,
        levelId: phase.levelId,
        phases: [],
        endedAt: null,
        baseline: null,
        status: 'not-started',
        daysMet: 0,
        masteredOn: null,
        belowSince: null,
        practiceDays: [],
      };
      goals.push(goal);
    }
    const { startedAt, percent, promptLevel, days, minTrials } = phase;
    goal.phases.push({ startedAt, percent, promptLevel, days, minTrials });
    goal.endedAt = phase.endedAt;
  }
  for (const goal of goals) {
    const days = practiceDaysOf(trials.filter((t) => t.levelId === goal.levelId));
    const startDay = localDayOfInstant(goal.phases[0].startedAt);
    const endDay = goal.endedAt ? localDayOfInstant(goal.endedAt) : null;
    const progress = evaluateGoal(
      goal.phases.map((p) => ({ ...p, startDay: localDayOfInstant(p.startedAt) })),
      days,
      endDay,
    );
    goal.practiceDays = days.filter(
      (d) => d.day >= startDay && (endDay === null || d.day <= endDay),
    );
    Object.assign(goal, {
      baseline: progress.baseline,
      status: progress.state,
      daysMet: progress.daysMet,
      masteredOn: progress.masteredOn,
      belowSince: progress.belowSince,
    });
  }
  return goals;
}

export function setLocalGoal(request: GoalRequest): GoalRecord {
  const phases = readPhases();
  const active = phases.find(
    (p) => p.patientId === request.patientId && p.levelId === request.levelId && !p.endedAt,
  );
  const goalId = active?.goalId ?? phases.reduce((max, p) => Math.max(max, p.goalId), 0) + 1;
  const { patientId, levelId, percent, promptLevel, days, minTrials } = request;
  phases.push({
    goalId,
    patientId,
    levelId,
    percent,
    promptLevel,
    days,
    minTrials,
    startedAt: new Date().toISOString(),
    endedAt: null,
  });
  writePhases(phases);
  return listLocalGoals(patientId).find((g) => g.goalId === goalId)!;
}

export function endLocalGoal(patientId: string, levelId: number): void {
  const phases = readPhases();
  const open = phases.filter(
    (p) => p.patientId === patientId && p.levelId === levelId && !p.endedAt,
  );
  if (open.length === 0) throw new Error(`No goal for scenario ${levelId}`);
  const endedAt = new Date().toISOString();
  for (const phase of open) phase.endedAt = endedAt;
  writePhases(phases);
}

export const LOCAL_REPORT_DETAILS_KEY = 'ombrevo-desktop-report-details';

function readReportDetails(): ReportDetails {
  try {
    const stored = JSON.parse(window.localStorage.getItem(LOCAL_REPORT_DETAILS_KEY) ?? '{}');
    return {
      clinicianName: typeof stored?.clinicianName === 'string' ? stored.clinicianName : '',
      practiceName: typeof stored?.practiceName === 'string' ? stored.practiceName : '',
    };
  } catch {
    return { clinicianName: '', practiceName: '' };
  }
}

// Practice notes and client details, each under a key of its own, by client.
export const LOCAL_PRACTICE_NOTES_KEY = 'ombrevo-desktop-practice-notes';
export const LOCAL_CLIENT_DETAILS_KEY = 'ombrevo-desktop-client-details';

function readByClient<T>(key: string): Record<string, T> {
  try {
    const stored: unknown = JSON.parse(window.localStorage.getItem(key) ?? '{}');
    return stored && typeof stored === 'object' && !Array.isArray(stored)
      ? (stored as Record<string, T>)
      : {};
  } catch {
    return {};
  }
}

function updateByClient<T>(key: string, patientId: string, value: T | undefined): void {
  const all = readByClient<T>(key);
  if (value === undefined) delete all[patientId];
  else all[patientId] = value;
  window.localStorage.setItem(key, JSON.stringify(all));
}

export function listLocalPracticeNotes(patientId: string): PracticeNote[] {
  const notes = readByClient<Record<string, string>>(LOCAL_PRACTICE_NOTES_KEY)[patientId] ?? {};
  return Object.keys(notes)
    .sort()
    .map((day) => ({ day, note: notes[day] }));
}

export function saveLocalPracticeNote(
  patientId: string,
  day: string,
  note: string,
): PracticeNote | null {
  const text = checkedNote(note);
  const notes = { ...readByClient<Record<string, string>>(LOCAL_PRACTICE_NOTES_KEY)[patientId] };
  const kept = text === null ? null : { day, note: text };
  if (kept) notes[day] = kept.note;
  else delete notes[day];
  updateByClient(LOCAL_PRACTICE_NOTES_KEY, patientId, notes);
  return kept;
}

function blankAsNull(text: string | null): string | null {
  return text === null || text.trim() === '' ? null : text.trim();
}

export function loadLocalClientDetails(patientId: string): ClientDetails {
  const stored = readByClient<Partial<ClientDetails>>(LOCAL_CLIENT_DETAILS_KEY)[patientId];
  return {
    dateOfBirth: typeof stored?.dateOfBirth === 'string' ? stored.dateOfBirth : null,
    identifier: typeof stored?.identifier === 'string' ? stored.identifier : null,
  };
}

export function saveLocalClientDetails(patientId: string, details: ClientDetails): ClientDetails {
  const kept = {
    dateOfBirth: blankAsNull(details.dateOfBirth),
    identifier: blankAsNull(details.identifier),
  };
  updateByClient(LOCAL_CLIENT_DETAILS_KEY, patientId, kept);
  return kept;
}

/** The clinical record in local storage; the report is built from the list of trials. */
export const localTrialStore: TrialStore = {
  recordTrial: async (request) => recordLocalTrial(request),
  listTrials: async (query) => listLocalTrials(query),
  deleteTrial: async (patientId, id) => deleteLocalTrial(patientId, id),
  updateTrial: async (request) => updateLocalTrial(request),
  deletePatientTrials: async (patientId) => {
    deleteLocalPatientTrials(patientId);
    writePhases(readPhases().filter((p) => p.patientId !== patientId));
    updateByClient(LOCAL_PRACTICE_NOTES_KEY, patientId, undefined);
    updateByClient(LOCAL_CLIENT_DETAILS_KEY, patientId, undefined);
  },
  setGoal: async (request) => setLocalGoal(request),
  endGoal: async (patientId, levelId) => endLocalGoal(patientId, levelId),
  listGoals: async (patientId) => listLocalGoals(patientId),
  loadReportDetails: async () => readReportDetails(),
  saveReportDetails: async ({ clinicianName, practiceName }) =>
    window.localStorage.setItem(
      LOCAL_REPORT_DETAILS_KEY,
      JSON.stringify({ clinicianName, practiceName }),
    ),
  listPracticeNotes: async (patientId) => listLocalPracticeNotes(patientId),
  savePracticeNote: async (patientId, day, note) => saveLocalPracticeNote(patientId, day, note),
  loadClientDetails: async (patientId) => loadLocalClientDetails(patientId),
  saveClientDetails: async (patientId, details) => saveLocalClientDetails(patientId, details),
};
