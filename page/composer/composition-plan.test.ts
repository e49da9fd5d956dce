import { describe, expect, it } from 'vitest';
import { frameSources, planComposition, progressAt } from './composition-plan';

describe('planComposition', () => {
  it.each([
    // scenario s, answer s, answer phase starts at, length, frames, parked at
    [3, 10, 2.95, 12.95, 389, 2.95],
    [3, 60, 2.95, 62.95, 1889, 2.95],
    [0.03, 2, 0, 2, 60, 0], // a scenario shorter than its start: parked at 0, not below
    [3, 0.05, 2.95, 3, 90, 2.95], // an answer shorter than its end margin starts at 0
  ])('scenario %s s + answer %s s', (scenario, answer, responseStart, duration, frames, parked) => {
    const plan = planComposition(scenario, answer);
    expect(plan.responseStartS).toBeCloseTo(responseStart, 9);
    expect(plan.durationS).toBeCloseTo(duration, 9);
    expect(plan.frameCount).toBe(frames);
    expect(plan.scenarioParkingS).toBeCloseTo(parked, 9);
    expect(plan.answerStartS).toBe(0);
  });

  it('leaves length and frame count unknown for an answer of unknown length', () => {
    const plan = planComposition(3, Number.POSITIVE_INFINITY);
    expect(plan.durationS).toBeNaN();
    expect(plan.frameCount).toBeNaN();
    expect(plan.answerStartS).toBe(0);
  });
});

describe('frameSources', () => {
  const plan = planComposition(3, 2);
  it.each([
    [0, 'scenario', 0.05, 0],
    [45, 'scenario', 1.55, 0],
    [88, 'scenario', 0.05 + 88 / 30, 0], // last frame before 2.95 s
    [89, 'response', 2.95, 89 / 30 - 2.95], // the scenario parks, the answer plays
    [147, 'response', 2.95, 147 / 30 - 2.95],
  ])('frame %i', (index, phase, scenarioTime, answerTime) => {
    const sources = frameSources(plan, index);
    expect(sources.phase).toBe(phase);
    expect(sources.scenarioTimeS).toBeCloseTo(scenarioTime, 9);
    expect(sources.answerTimeS).toBeCloseTo(answerTime, 9);
  });
});

describe('progressAt', () => {
  it.each([
    ['scenario', 0.05, 0],
    ['scenario', 0, 0], // before the start position: not below 0
    ['scenario', 1.525, 0.295],
    ['response', 0, 0.59],
    ['response', 1.025, 0.795],
    ['response', 9, 1], // past the end: not above 1
  ] as const)('%s at %s s of a 2.95 s + 2.05 s composition', (phase, time, expected) => {
    expect(progressAt(planComposition(3, 2.05), phase, time)).toBeCloseTo(expected, 6);
  });

  it('grows through an answer of unknown length without reaching the end', () => {
    const plan = planComposition(3, Number.NaN);
    const values = [
      progressAt(plan, 'scenario', 1.5),
      progressAt(plan, 'response', 0),
      progressAt(plan, 'response', 10),
      progressAt(plan, 'response', 600),
    ];
    expect(values[0]).toBeGreaterThan(0);
    expect(values[1]).toBe(0.5);
    for (let i = 1; i < values.length; i += 1) expect(values[i]).toBeGreaterThan(values[i - 1]);
    expect(values[3]).toBeLessThanOrEqual(1);
  });
});
