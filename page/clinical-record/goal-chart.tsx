import { correctAtLevel, localDayOfInstant } from '../domain/goal-mastery';
import type { GoalRecord } from '../domain/trial-records';
import type { DayRange } from './report-figures';
import { shortDay } from './goal-words';

/** One practice day of a goal: % correct by the criterion of the phase in effect that day. */
export type GoalChartDay = { day: string; percent: number; phase: number; criterion: number };

/** The goal's practice days within the range, each with its phase and that phase's criterion. */
export function goalChartDays(goal: GoalRecord, range: DayRange): GoalChartDay[] {
  const starts = goal.phases.map((p) => localDayOfInstant(p.startedAt));
  return goal.practiceDays
    .filter((d) => d.day >= range.from && d.day <= range.to && d.trials > 0)
    .map((d) => {
      let phase = 0;
      while (phase + 1 < starts.length && starts[phase + 1] <= d.day) phase += 1;
      const { promptLevel, percent } = goal.phases[phase];
      const correct = correctAtLevel(d, promptLevel);
      return {
        day: d.day,
        percent: Math.round((correct * 100) / d.trials),
        phase,
        criterion: percent,
      };
    });
}

/**
 * The goal's last practice day up to and including `lastDay`, with its trials correct by the
 * criterion of the phase in effect that day; null when it has none.
 */
export function latestGoalDay(
  goal: GoalRecord,
  lastDay: string,
): { day: string; trials: number; correct: number } | null {
  const latest = goal.practiceDays.filter((d) => d.day <= lastDay && d.trials > 0).at(-1);
  if (!latest) return null;
  const starts = goal.phases.map((p) => localDayOfInstant(p.startedAt));
  let phase = 0;
  while (phase + 1 < starts.length && starts[phase + 1] <= latest.day) phase += 1;
  const level = goal.phases[phase]?.promptLevel ?? 'independent';
  return { day: latest.day, trials: latest.trials, correct: correctAtLevel(latest, level) };
}

const width = 640;
const height = 150;
const left = 40;
const top = 16;
const bottom = 22;

/**
 * % correct per practice day of one goal, one bar per day labelled with its value, the
 * criterion as a horizontal line and a vertical line where a new phase starts.
 */
export function GoalChart({ goal, range }: { goal: GoalRecord; range: DayRange }) {
  const days = goalChartDays(goal, range);
  if (days.length === 0) return <p className="muted">No practice day of this goal in the range.</p>;
  const plotWidth = width - left - 8;
  const plotHeight = height - top - bottom;
  const slot = plotWidth / days.length;
  const barWidth = Math.max(Math.min(slot * 0.7, 40), 1);
  const y = (percent: number) => top + plotHeight - (percent / 100) * plotHeight;
  const labelled = days.length <= 31;
  return (
    <svg
      className="report-goal-chart"
      viewBox={`0 0 ${width} ${height}`}
      role="img"
      aria-label={`Percent correct per practice day of this goal, ${days.length} practice days`}
    >
      <g transform={`translate(${left} 0)`}>
        {[0, 100].map((percent) => (
          <text
            key={percent}
            x={-6}
            y={y(percent) + 4}
            textAnchor="end"
            className="report-chart-label"
          >
            {percent}%
          </text>
        ))}
        {days.map((d, i) => {
          const x = i * slot + (slot - barWidth) / 2;
          // A 0 % day still shows as a thin bar.
          const barHeight = Math.max((d.percent / 100) * plotHeight, 2);
          const next = days[i + 1];
          return (
            <g key={d.day}>
              <rect
                x={x}
                y={top + plotHeight - barHeight}
                width={barWidth}
                height={barHeight}
                className="report-chart-bar"
              />
              {labelled ? (
                <>
                  <text
                    x={x + barWidth / 2}
                    y={top + plotHeight - barHeight - 3}
                    textAnchor="middle"
                    className="report-chart-label"
                  >
                    {d.percent}%
                  </text>
                  <text
                    x={x + barWidth / 2}
                    y={height - 6}
                    textAnchor="middle"
                    className="report-chart-label"
                  >
                    {shortDay(d.day)}
                  </text>
                </>
              ) : null}
              <line
                x1={i * slot}
                x2={(i + 1) * slot}
                y1={y(d.criterion)}
                y2={y(d.criterion)}
                className="report-goal-criterion"
              />
              {next && next.phase !== d.phase ? (
                <line
                  x1={(i + 1) * slot}
                  x2={(i + 1) * slot}
                  y1={top}
                  y2={top + plotHeight}
                  className="report-goal-phase"
                />
              ) : null}
            </g>
          );
        })}
      </g>
    </svg>
  );
}
