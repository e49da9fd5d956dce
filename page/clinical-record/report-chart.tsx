import { chartBars, type ChartBar, type ProgressReport } from './report-figures';

const width = 1000;
const top = 46; // room for a value above a 100% bar, written upright or turned
const left = 54;
const right = 8;
const plotHeight = 170;

/** The least height a bar is drawn with, so that a 0% day shows as a bar and not as nothing. */
export const minBarHeight = 3;

const dayLabel = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' });
const labelOf = (day: string) => dayLabel.format(new Date(`${day}T12:00:00`));

const round = (n: number) => Math.round(n * 100) / 100;

/** Every bar as one path of rectangles (at least `minBarHeight` high), so a year is one node. */
export function barsPath(bars: readonly ChartBar[]): string {
  return bars
    .map((bar) => {
      const w = round(bar.width);
      const h = Math.max(bar.height, minBarHeight);
      return `M${round(bar.x)} ${round(bar.height - h + bar.y)}h${w}v${round(h)}h${-w}z`;
    })
    .join('');
}

/** How each bar's date and value are written: across, turned upright, or only some of them. */
export type LabelPlan = { turned: boolean; labelled: ChartBar[] };

// Centre to centre, in chart units: what a label written across, or turned, needs.
const acrossGap = 60;
const turnedGap = 19;

/**
 * The bars that carry their date and value. Written across while the bars stand far enough
 * apart, turned upright while they do not, and when even turned labels would overlap, every
 * bar that stands clear of the last labelled one (the table of practice days lists them all).
 */
export function labelPlan(bars: readonly ChartBar[]): LabelPlan {
  const centre = (bar: ChartBar) => bar.x + bar.width / 2;
  let closest = Infinity;
  for (let i = 1; i < bars.length; i++) {
    closest = Math.min(closest, centre(bars[i]) - centre(bars[i - 1]));
  }
  if (closest >= acrossGap) return { turned: false, labelled: [...bars] };
  const labelled: ChartBar[] = [];
  for (const bar of bars) {
    const last = labelled[labelled.length - 1];
    if (!last || centre(bar) - centre(last) >= turnedGap) labelled.push(bar);
  }
  return { turned: true, labelled };
}

function BarLabels({ bars, percentOf }: { bars: ChartBar[]; percentOf: Map<string, number> }) {
  const plan = labelPlan(bars);
  return (
    <g className="report-chart-bar-labels">
      {plan.labelled.map((bar) => {
        const x = round(bar.x + bar.width / 2);
        const valueY = round(bar.y - Math.max(minBarHeight - bar.height, 0) - 4);
        const dateY = plotHeight + 19;
        const value = `${percentOf.get(bar.day) ?? 0}%`;
        return plan.turned ? (
          <g key={bar.day}>
            <text
              transform={`translate(${x} ${valueY}) rotate(-90)`}
              dy="0.35em"
              className="report-chart-value"
            >
              {value}
            </text>
            <text
              transform={`translate(${x} ${dateY - 8}) rotate(-90)`}
              dy="0.35em"
              textAnchor="end"
              className="report-chart-label"
            >
              {labelOf(bar.day)}
            </text>
          </g>
        ) : (
          <g key={bar.day}>
            <text x={x} y={valueY} textAnchor="middle" className="report-chart-value">
              {value}
            </text>
            <text x={x} y={dateY} textAnchor="middle" className="report-chart-label">
              {labelOf(bar.day)}
            </text>
          </g>
        );
      })}
    </g>
  );
}

/** % correct per practice day across the range, in plain strokes that print well. */
export function ReportChart({ report }: { report: Pick<ProgressReport, 'range' | 'perDay'> }) {
  const plotWidth = width - left - right;
  const bars = chartBars(report, plotWidth, plotHeight);
  const turned = labelPlan(bars).turned;
  const height = top + plotHeight + (turned ? 64 : 26);
  const percentOf = new Map(report.perDay.map((d) => [d.day, d.percentCorrect ?? 0]));
  return (
    <svg
      className="report-chart"
      viewBox={`0 0 ${width} ${height}`}
      role="img"
      aria-label={`Percent correct per practice day, ${bars.length} practice days`}
    >
      <g transform={`translate(${left} ${top})`}>
        {[0, 50, 100].map((percent) => {
          const y = plotHeight - (percent / 100) * plotHeight;
          return (
            <g key={percent}>
              <line x1={0} x2={plotWidth} y1={y} y2={y} className="report-chart-grid" />
              <text
                x={-6}
                y={y + 5}
                textAnchor="end"
                className="report-chart-label report-chart-axis"
              >
                {percent}%
              </text>
            </g>
          );
        })}
        {bars.length > 0 ? <path d={barsPath(bars)} className="report-chart-bar" /> : null}
        <BarLabels bars={bars} percentOf={percentOf} />
      </g>
    </svg>
  );
}
