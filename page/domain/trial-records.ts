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
  /** When it was practised, if not now: ISO 8601 UTC with milliseconds, never in the future. */
  practisedAt?: string | null;
};

/** A range of instants for `list_trials`: `from` inclusive, `to` exclusive; null is open. */
export type TrialQuery = {
  patientId: string;
  from?: string | null;
  to?: string | null;
};

/** The longest note a trial keeps. */
export const maxTrialNoteLength = 500;

/** The most notes a progress report lists; it says how many more there are. */
export const maxSummaryNotes = 500;

/**
 * A client's trials tallied for a progress report by the host (`summarize_trials`): `bounds` are
 * the instants where the report's days start, and where the last one ends; `day` is the index of
 * the day in them. Notes are the trials that carry one, oldest first: the first
 * `maxSummaryNotes`, the rest only counted.
 */
export type TrialSummaryQuery = { patientId: string; bounds: string[] };
export type TrialSummary = {
  trials: number;
  correct: number;
  /** `promptLevels`: the day's trials per prompt level used, in the levels' order. */
  perDay: {
    day: number;
    trials: number;
    correct: number;
    promptLevels?: { promptLevel: PromptLevel; trials: number }[];
  }[];
  perScenario: { levelId: number; trials: number; correct: number }[];
  promptLevels: { promptLevel: PromptLevel; trials: number; correct?: number }[];
  notes: { day: number; trial: TrialRecord }[];
  /** Further trials with a note that the host left out of `notes` (absent when none). */
  moreNotes?: number;
};

/** The argument record of `set_goal`: a new goal, or a new phase of the scenario's goal. */
export type GoalRequest = {
  patientId: string;
  levelId: number;
  percent: number;
  promptLevel: PromptLevel;
  days: number;
  minTrials: number;
};

export type GoalPhaseRecord = {
  /** ISO 8601 UTC with milliseconds. */
  startedAt: string;
  percent: number;
  promptLevel: PromptLevel;
  days: number;
  minTrials: number;
};

/** A goal as `list_goals` answers it: its phases, oldest first, and its progress. */
export type GoalRecord = {
  goalId: number;
  levelId: number;
  phases: GoalPhaseRecord[];
  endedAt: string | null;
  baseline: { day: string; trials: number; correct: number } | null;
  status: 'not-started' | 'in-progress' | 'mastered';
  daysMet: number;
  masteredOn: string | null;
  belowSince: string | null;
  /** The scenario's practice days from the goal's start to its end: trials, correct per level. */
  practiceDays: { day: string; trials: number; correctByLevel: number[] }[];
};

/** Where a scenario's goal not yet ended stands, by scenario number. */
export type GoalStates = ReadonlyMap<number, GoalRecord['status']>;

/** The clinician's own details for the report's head, as `load_report_details` answers them. */
export type ReportDetails = { clinicianName: string; practiceName: string };

/** The argument record of `update_trial`: a trial's scoring changed after the fact. */
export type UpdateTrialRequest = {
  patientId: string;
  id: number;
  result: TrialResult;
  promptLevel: PromptLevel;
  note?: string | null;
};

/** A practice day's note, as `list_practice_notes` answers it; `day` is "YYYY-MM-DD" local. */
export type PracticeNote = { day: string; note: string };

/** The longest practice note a day keeps. */
export const maxPracticeNoteLength = 500;

/**
 * What the report prints of the client beyond the name (`load_client_details`): both optional,
 * null when not given. `dateOfBirth` is "YYYY-MM-DD"; `identifier` is the clinic's own number.
 */
export type ClientDetails = { dateOfBirth: string | null; identifier: string | null };

/** The longest client identifier kept. */
export const maxClientIdentifierLength = 64;
