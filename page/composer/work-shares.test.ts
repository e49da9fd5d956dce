import { describe, expect, it } from 'vitest';
import { frameSources, planComposition } from './composition-plan';
import { fastProgress, PREPARATION_PARTS, type FastStage } from './work-shares';

describe('fastProgress', () => {
  // A 3 s scenario with a 10 s and a 60 s answer, and a scenario alone.
  it.each([
    [3, 10],
    [3, 60],
    [3, 0],
  ])(
    'moves forward through a %s s scenario and a %s s answer, reaching 1 only when done',
    (s, a) => {
      const plan = planComposition(s, a);
      const stages: FastStage[] = [
        { stage: 'preparing', part: 0 },
        { stage: 'preparing', part: 0.6 },
        { stage: 'preparing', part: 1 },
        ...Array.from({ length: plan.frameCount }, (_, i) => ({
          stage: 'pictures' as const,
          framesDone: i + 1,
        })),
      ];
      const values = stages.map((at) => fastProgress(plan, at));
      values.slice(1).forEach((value, i) => expect(value).toBeGreaterThan(values[i]));
      expect(values[0]).toBe(0);
      // The file is still being finished after the last picture.
      expect(values.at(-1)).toBeLessThan(1);
      expect(values.at(-1)).toBeGreaterThan(0.8);
      expect(fastProgress(plan, { stage: 'done' })).toBe(1);
    },
  );

  it('gives a scenario frame more of the bar than an answer frame', () => {
    const plan = planComposition(3, 10);
    const step = (framesDone: number) =>
      fastProgress(plan, { stage: 'pictures', framesDone: framesDone + 1 }) -
      fastProgress(plan, { stage: 'pictures', framesDone });
    expect(step(10)).toBeGreaterThan(step(200) * 1.2);
  });

  it('keeps frame counts outside the plan within it', () => {
    const plan = planComposition(3, 10);
    expect(fastProgress(plan, { stage: 'pictures', framesDone: -5 })).toBe(
      fastProgress(plan, { stage: 'preparing', part: 1 }),
    );
    expect(fastProgress(plan, { stage: 'pictures', framesDone: 10_000 })).toBe(
      fastProgress(plan, { stage: 'pictures', framesDone: plan.frameCount }),
    );
  });
});

/** Where the time of one fast composition went, in ms, as the level bench measured it. */
type MeasuredRun = {
  scenarioS: number;
  answerS: number;
  /** From the click to the end of each step of the preparation. */
  factsAt: number;
  soundsAt: number;
  preparedAt: number;
  /** The worker's start before its first picture. */
  workerStart: number;
  scenarioFrame: number;
  answerFrame: number;
  finishing: number;
};

/**
 * The bar against time for a run: the fraction shown at each moment the composer reports, and
 * 1 at the end.
 */
function barOverTime(run: MeasuredRun): Array<[number, number]> {
  const plan = planComposition(run.scenarioS, run.answerS);
  const points: Array<[number, number]> = [
    [0, 0],
    [run.factsAt, fastProgress(plan, { stage: 'preparing', part: PREPARATION_PARTS.facts })],
    [run.soundsAt, fastProgress(plan, { stage: 'preparing', part: PREPARATION_PARTS.sounds })],
    [run.preparedAt, fastProgress(plan, { stage: 'preparing', part: 1 })],
  ];
  let at = run.preparedAt + run.workerStart;
  for (let index = 0; index < plan.frameCount; index += 1) {
    at += frameSources(plan, index).phase === 'scenario' ? run.scenarioFrame : run.answerFrame;
    points.push([at, fastProgress(plan, { stage: 'pictures', framesDone: index + 1 })]);
  }
  points.push([at + run.finishing, fastProgress(plan, { stage: 'done' })]);
  return points;
}

/**
 * The quickest rate over the slowest of 10 equal slices of the bar from 2 % to 98 %, the bar
 * moving evenly between two reports (as the level bench measures it).
 */
function paceFactor(points: Array<[number, number]>): number {
  const reached = (fraction: number) => {
    const i = points.findIndex(([, value]) => value >= fraction);
    const [t0, v0] = points[i - 1];
    const [t1, v1] = points[i];
    return t0 + ((fraction - v0) / (v1 - v0)) * (t1 - t0);
  };
  const edges = Array.from({ length: 11 }, (_, i) => 0.02 + (0.96 * i) / 10);
  const slices = edges.slice(1).map((edge, i) => reached(edge) - reached(edges[i]));
  return Math.max(...slices) / Math.min(...slices);
}

describe('fastProgress against measured runs', () => {
  // The 3 s scenario 7 with camera answers in the window, on a quiet machine and on one shared
  // with other builds (where the scenario's full pictures slow down the most).
  it.each<[string, MeasuredRun]>([
    [
      '10 s answer, quiet',
      {
        ...{ scenarioS: 3, answerS: 10, factsAt: 54, soundsAt: 92, preparedAt: 105 },
        ...{ workerStart: 20, scenarioFrame: 4, answerFrame: 3.1, finishing: 45 },
      },
    ],
    [
      '60 s answer, quiet',
      {
        ...{ scenarioS: 3, answerS: 60, factsAt: 100, soundsAt: 270, preparedAt: 320 },
        ...{ workerStart: 20, scenarioFrame: 6, answerFrame: 4.4, finishing: 60 },
      },
    ],
    [
      '60 s answer, loaded',
      {
        ...{ scenarioS: 3, answerS: 60, factsAt: 151, soundsAt: 356, preparedAt: 413 },
        ...{ workerStart: 87, scenarioFrame: 21.2, answerFrame: 10.8, finishing: 78 },
      },
    ],
    [
      '60 s answer, heavily loaded',
      {
        ...{ scenarioS: 3, answerS: 60, factsAt: 160, soundsAt: 375, preparedAt: 431 },
        ...{ workerStart: 85, scenarioFrame: 63, answerFrame: 19.6, finishing: 108 },
      },
    ],
  ])('moves at an even pace within a factor of 2: %s', (_, run) => {
    expect(paceFactor(barOverTime(run))).toBeLessThanOrEqual(2);
  });
});
