import { describe, expect, it } from 'vitest';
import { planComposition } from './composition-plan';
import { fastProgress, type FastStage } from './work-shares';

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
