// Trials of the clinical record, member for member as the host's record store answers them.

export const trialResults = ['correct', 'partly-correct', 'incorrect', 'no-response'] as const;
export type TrialResult = (typeof trialResults)[number];

export const promptLevels = ['independent', 'gestural', 'verbal', 'model', 'physical'] as const;
export type PromptLevel = (typeof promptLevels)[number];

export type TrialRecord = {
  id: number;
  patientId: string;
  levelId: number;
  result: TrialResult;
  promptLevel: PromptLevel;
  note: string | null;
  takePath: string | null;
  /** The host's clock, ISO 8601 UTC with milliseconds. */
  recordedAt: string;
};

/** The argument record of `record_trial`. */
export type RecordTrialRequest = {
  patientId: string;
  levelId: number;
  result: TrialResult;
  promptLevel: PromptLevel;
  note?: string | null;
  takePath?: string | null;
};

/** A range of instants for `list_trials`: `from` inclusive, `to` exclusive; null is open. */
export type TrialQuery = {
  patientId: string;
  from?: string | null;
  to?: string | null;
};

/** The longest note a trial keeps. */
export const maxTrialNoteLength = 500;
