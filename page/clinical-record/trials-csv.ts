import type { GoalRecord, TrialRecord } from '../domain/trial-records';
import { promptLabels, resultLabels } from './trial-labels';

// The range's trials as a CSV text (RFC 4180: fields with a comma, a quotation mark or a line
// break are quoted, quotation marks doubled, lines end with CRLF). The host writes it with a
// UTF-8 byte-order mark.

const header = [
  'Date',
  'Time',
  'Scenario',
  'Title',
  'Result',
  'Prompt level',
  'Note',
  'Goal phase',
];

/**
 * A cell as text that no spreadsheet program runs: one starting like a formula (=, +, -, @, or
 * a tab or carriage return before one) is written with a leading apostrophe.
 */
export function csvCell(text: string): string {
  const safe = /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
  return /[",\r\n]/.test(safe) ? `"${safe.replace(/"/g, '""')}"` : safe;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** The number of the goal phase the trial was scored in ("1", "2", …), or "". */
function goalPhaseOf(trial: TrialRecord, goals: readonly GoalRecord[]): string {
  for (const goal of goals) {
    if (goal.levelId !== trial.levelId || goal.phases.length === 0) continue;
    if (trial.recordedAt < goal.phases[0].startedAt) continue;
    if (goal.endedAt !== null && trial.recordedAt >= goal.endedAt) continue;
    let phase = 0;
    while (phase + 1 < goal.phases.length && goal.phases[phase + 1].startedAt <= trial.recordedAt) {
      phase += 1;
    }
    return String(phase + 1);
  }
  return '';
}

export function trialsCsv(
  trials: readonly TrialRecord[],
  scenarioTitle: (levelId: number) => string,
  goals: readonly GoalRecord[] = [],
): string {
  const rows = trials.map((trial) => {
    const at = new Date(trial.recordedAt);
    return [
      `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`,
      `${pad(at.getHours())}:${pad(at.getMinutes())}`,
      String(trial.levelId),
      scenarioTitle(trial.levelId),
      resultLabels[trial.result],
      promptLabels[trial.promptLevel],
      trial.note ?? '',
      goalPhaseOf(trial, goals),
    ];
  });
  return [header, ...rows].map((row) => row.map(csvCell).join(',') + '\r\n').join('');
}
