import type { RecordTrialRequest, TrialQuery, TrialRecord } from './trial-records';

/** What the Trials region and the progress report need from the clinical record; the host access layer provides it. */
export type TrialStore = {
  recordTrial: (request: RecordTrialRequest) => Promise<TrialRecord>;
  listTrials: (query: TrialQuery) => Promise<TrialRecord[]>;
  deleteTrial: (patientId: string, id: number) => Promise<void>;
};
