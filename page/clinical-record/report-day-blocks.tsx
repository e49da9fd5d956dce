import type { ReactNode } from 'react';
import type { PracticeNote } from '../domain/trial-records';
import { ReportDate } from './client-details';
import { dayLines, promptLevelsWords, type ProgressReport } from './report-figures';
import { promptLabels } from './trial-labels';

/**
 * One whole block of the report, in print order. `glued`: the block stays on the page of the
 * block before it (a table's first line with its heading, the signature with the last data).
 * `dense`: the block follows the one before it without the gap between blocks (a table's lines).
 */
export type Block = { key: string; node: ReactNode; glued?: boolean; dense?: boolean };

const percentText = (percent: number | null) => (percent === null ? '–' : `${percent}%`);

/**
 * "Day by day": one line per practice day (date, trials, % correct, prompt levels, and the day's
 * practice note below them when there is one), each line a block of its own so that a long range
 * runs over pages; the column heads stay with the first line.
 */
export function dayByDayBlocks(
  report: ProgressReport,
  practiceNotes: readonly PracticeNote[],
): Block[] {
  const lines = dayLines(report.dayRows, practiceNotes, report.range);
  if (lines.length === 0) return [];
  const blocks: Block[] = [
    {
      key: 'days-head',
      node: (
        <div className="report-days-head">
          <h3 className="report-section-head">Day by day</h3>
          <div className="report-day-row report-day-row-head" aria-hidden="true">
            <span>Date</span>
            <span>Trials</span>
            <span>% correct</span>
            <span>Prompt levels</span>
          </div>
        </div>
      ),
    },
  ];
  lines.forEach((line, i) => {
    blocks.push({
      key: `day-${line.day}`,
      glued: i === 0,
      dense: true,
      node: (
        <div className="report-day-row">
          <ReportDate day={line.day} />
          <span>{`${line.trials} ${line.trials === 1 ? 'trial' : 'trials'}`}</span>
          <span>{percentText(line.percentCorrect)}</span>
          <span>
            {promptLevelsWords(line.promptLevels).flatMap((words, k) => [
              k > 0 ? ' · ' : '',
              <span key={words} className="report-day-level">
                {words}
              </span>,
            ])}
          </span>
          {line.note === null ? null : (
            <span className="report-day-note">{`Practice note: ${line.note}`}</span>
          )}
        </div>
      ),
    });
  });
  return blocks;
}

/** "Accuracy by prompt level": how many trials at each level were correct. */
export function promptAccuracyBlock(report: ProgressReport): Block | null {
  if (report.promptAccuracy.length === 0) return null;
  return {
    key: 'prompt-accuracy',
    node: (
      <div className="report-block report-prompt-accuracy">
        <h3>Accuracy by prompt level</h3>
        <ul className="report-prompts">
          {report.promptAccuracy.map((p) => (
            <li key={p.promptLevel}>
              {p.correct === null
                ? `${promptLabels[p.promptLevel]}: ${p.trials} ${p.trials === 1 ? 'trial' : 'trials'}`
                : `${promptLabels[p.promptLevel]}: ${p.correct} of ${p.trials} correct, ${percentText(p.percentCorrect)}`}
            </li>
          ))}
        </ul>
      </div>
    ),
  };
}
