import type { PromptLevel, TrialRecord, TrialResult } from '../host-access/trial-records';

/** What the Trials region and the progress report need from the clinical record; the host access layer provides it. */
export type TrialStore = {
  recordTrial: (request: {
    patientId: string;
    levelId: number;
    result: TrialResult;
    promptLevel: PromptLevel;
    note?: string | null;
    takePath?: string | null;
  }) => Promise<TrialRecord>;
  listTrials: (query: {
    patientId: string;
    from?: string | null;
    to?: string | null;
  }) => Promise<TrialRecord[]>;
  deleteTrial: (patientId: string, id: number) => Promise<void>;
};
