import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { barsPath, labelPlan, minBarHeight, ReportChart } from './report-chart';
import { addDays, daysOf, type DayFigure } from './report-figures';

afterEach(cleanup);

const day = (d: string, percentCorrect: number): DayFigure => ({
  day: d,
  trials: 4,
  correct: (percentCorrect / 100) * 4,
  percentCorrect,
});

function drawn(from: string, to: string, perDay: DayFigure[]) {
  const { container } = render(<ReportChart report={{ range: { from, to }, perDay }} />);
  const texts = [...container.querySelectorAll('.report-chart-bar-labels text')].map(
    (t) => t.textContent,
  );
  return { container, texts };
}

describe('ReportChart', () => {
  it('labels each bar with its date and value, and draws a 0% day as a bar', () => {
    const { container, texts } = drawn('2026-12-01', '2026-12-07', [
      day('2026-12-01', 0),
      day('2026-12-04', 75),
      day('2026-12-07', 100),
    ]);
    expect(texts).toHaveLength(6);
    expect(texts.filter((t) => t?.endsWith('%'))).toEqual(['0%', '75%', '100%']);
    // The 0% day is a rectangle of the least height, standing on the axis.
    const path = container.querySelector('.report-chart-bar')?.getAttribute('d') ?? '';
    expect(path.match(/v[\d.]+/g)?.[0]).toBe(`v${minBarHeight}`);
  });

  it('labels every day of a month of daily practice, turned upright', () => {
    const month = daysOf({ from: '2026-11-15', to: '2026-12-14' });
    const { texts } = drawn(
      month[0],
      month[29],
      month.map((d, i) => day(d, (i % 5) * 25)),
    );
    expect(texts.filter((t) => t?.endsWith('%'))).toHaveLength(30);
    expect(texts).toHaveLength(60);
  });
});

describe('labelPlan', () => {
  const bar = (x: number) => ({ day: addDays('2026-01-01', x), x, width: 4, y: 0, height: 10 });

  it.each<[string, number[], boolean, number[]]>([
    ['apart: across', [0, 70, 140], false, [0, 70, 140]],
    ['close: turned', [0, 20, 40], true, [0, 20, 40]],
    // Too close even turned: the ones clear of the last labelled one.
    ['crowded: thinned', [0, 5, 10, 15, 20], true, [0, 20]],
    ['one bar: across', [7], false, [7]],
  ])('%s', (_, xs, turned, labelled) => {
    const plan = labelPlan(xs.map(bar));
    expect(plan.turned).toBe(turned);
    expect(plan.labelled.map((b) => b.x)).toEqual(labelled);
  });

  it('draws bars of any height at least the least height', () => {
    expect(barsPath([{ day: 'd', x: 1, width: 2, y: 100, height: 0 }])).toBe(
      `M1 ${100 - minBarHeight}h2v${minBarHeight}h-2z`,
    );
  });
});
