import { chartBars, type ChartBar, type ProgressReport } from './report-figures';

const width = 640;
const height = 180;
const left = 40;
const bottom = 24;

const dayLabel = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' });
const labelOf = (day: string) => dayLabel.format(new Date(`${day}T12:00:00`));

const round = (n: number) => Math.round(n * 100) / 100;

/** Every bar as one path of rectangles (at least 1 unit high), so a year of days is one node. */
export function barsPath(bars: readonly ChartBar[]): string {
  return bars
    .map((bar) => {
      const w = round(bar.width);
      return `M${round(bar.x)} ${round(bar.y)}h${w}v${round(Math.max(bar.height, 1))}h${-w}z`;
    })
    .join('');
}

/** % correct per practice day across the range, in plain strokes that print well. */
export function ReportChart({ report }: { report: Pick<ProgressReport, 'range' | 'perDay'> }) {
  const plotWidth = width - left - 8;
  const plotHeight = height - bottom - 8;
  const bars = chartBars(report, plotWidth, plotHeight);
  return (
    <svg
      className="report-chart"
      viewBox={`0 0 ${width} ${height}`}
      role="img"
      aria-label={`Percent correct per practice day, ${bars.length} practice days`}
    >
      <g transform={`translate(${left} 8)`}>
        {[0, 50, 100].map((percent) => {
          const y = plotHeight - (percent / 100) * plotHeight;
          return (
            <g key={percent}>
              <line x1={0} x2={plotWidth} y1={y} y2={y} className="report-chart-grid" />
              <text x={-6} y={y + 4} textAnchor="end" className="report-chart-label">
                {percent}%
              </text>
            </g>
          );
        })}
        {bars.length > 0 ? <path d={barsPath(bars)} className="report-chart-bar" /> : null}
        <text x={0} y={plotHeight + 18} className="report-chart-label">
          {labelOf(report.range.from)}
        </text>
        <text x={plotWidth} y={plotHeight + 18} textAnchor="end" className="report-chart-label">
          {labelOf(report.range.to)}
        </text>
      </g>
    </svg>
  );
}
