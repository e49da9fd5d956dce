import type {
  ClientDetails,
  GoalRecord,
  GoalRequest,
  ReportDetails,
  RecordTrialRequest,
  TrialQuery,
  TrialRecord,
  TrialSummary,
  TrialSummaryQuery,
  PracticeNote,
  UpdateTrialRequest,
} from './trial-records';

/**
 * The clinical record as the page uses it. Two implementations: over the host's commands, and
 * over local storage in a browser without the host; the page is given one when it is composed.
 * Every failure reaches the caller: a trial that was not stored must not look stored.
 */
export type TrialStore = {
  recordTrial: (request: RecordTrialRequest) => Promise<TrialRecord>;
  /** The client's trials in the range, oldest first. */
  listTrials: (query: TrialQuery) => Promise<TrialRecord[]>;
  deleteTrial: (patientId: string, id: number) => Promise<void>;
  /** Changes any trial's result, prompt level and note; answers the trial as stored. */
  updateTrial: (request: UpdateTrialRequest) => Promise<TrialRecord>;
  /**
   * Deletes every trial of the client, and with them the client's goals, practice notes and
   * details; nothing to delete is fine.
   */
  deletePatientTrials: (patientId: string) => Promise<void>;
  /**
   * The report's tallies made where the trials are kept (far less to send than a year of
   * trials); absent where the report is built from the list.
   */
  summarizeTrials?: (query: TrialSummaryQuery) => Promise<TrialSummary>;
  /** Starts the scenario's goal, or a new phase of it; answers the goal. */
  setGoal: (request: GoalRequest) => Promise<GoalRecord>;
  endGoal: (patientId: string, levelId: number) => Promise<void>;
  /** Every goal of the client, ended ones included, with its progress. */
  listGoals: (patientId: string) => Promise<GoalRecord[]>;
  /** The clinician's name and practice name for the report ("Your details"). */
  loadReportDetails: () => Promise<ReportDetails>;
  saveReportDetails: (details: ReportDetails) => Promise<void>;
  /** The client's practice notes, by day, oldest first. */
  listPracticeNotes: (patientId: string) => Promise<PracticeNote[]>;
  /** Keeps the day's note; a blank or whitespace note removes it (answered as null). */
  savePracticeNote: (patientId: string, day: string, note: string) => Promise<PracticeNote | null>;
  /** The client's date of birth and identifier for the report; nulls when never given. */
  loadClientDetails: (patientId: string) => Promise<ClientDetails>;
  /** Keeps both; a blank one is kept as null. Answers what is kept. */
  saveClientDetails: (patientId: string, details: ClientDetails) => Promise<ClientDetails>;
};

/** What `openMediaFile` fails with when no program of the computer opens files of that kind. */
export class NoViewerError extends Error {
  constructor() {
    super('No program on this computer opens this kind of file.');
    this.name = 'NoViewerError';
  }
}

/** The window's file calls for the report; absent in a browser without the host. */
export type ReportFiles = {
  saveProgressReportPdf: (patientId: string, from: string, to: string) => Promise<string>;
  openMediaFile: (path: string) => Promise<void>;
  /** Writes the CSV text into a new file of the client's media folder; answers its path. */
  saveTrialsCsv: (patientId: string, from: string, to: string, csv: string) => Promise<string>;
};

/** The clinical record's store and the report's file calls, chosen once for the page. */
export type ClinicalRecordBackend = {
  store: TrialStore;
  files: ReportFiles | null;
};
