import type { PromptLevel, TrialResult } from '../domain/trial-records';

// The clinician's words for trial results and prompt levels.

export const resultLabels: Record<TrialResult, string> = {
  correct: 'Correct',
  'partly-correct': 'Partly correct',
  incorrect: 'Incorrect',
  'no-response': 'No response',
};

export const promptLabels: Record<PromptLevel, string> = {
  independent: 'Independent',
  gestural: 'Gestural',
  verbal: 'Verbal',
  model: 'Model',
  physical: 'Physical',
};
