import type {
  GoalRecord,
  GoalRequest,
  ReportDetails,
  RecordTrialRequest,
  TrialQuery,
  TrialRecord,
  TrialSummary,
  TrialSummaryQuery,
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
  /** Deletes every trial of the client; nothing to delete is fine. */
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
};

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
