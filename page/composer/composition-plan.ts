// The combined video's timeline, shared by both ways of composing: where each phase starts and
// ends, which moment of each source every output frame shows, and how far along a composition is.
import { answerStartPosition, SCENARIO_START_S, scenarioParkingPosition } from './media-timing';

export const OUTPUT_FRAME_RATE = 30;

export type CompositionPhase = 'scenario' | 'response';

export type CompositionPlan = {
  /** Output time at which the answer phase begins: the scenario plays from 0.05 s to its end. */
  responseStartS: number;
  /** Where the answer starts playing in its own time. */
  answerStartS: number;
  /** Where the scenario rests during the answer phase, so its last frame stays as background. */
  scenarioParkingS: number;
  /** Length of the combined video; NaN while the answer's length is unknown. */
  durationS: number;
  /** Frames of the combined video at 30 per second (at least 1); NaN with an unknown length. */
  frameCount: number;
};

export type FrameSources = {
  phase: CompositionPhase;
  /** Position in the scenario whose frame fills the background. */
  scenarioTimeS: number;
  /** Position in the answer whose frame fills the inset. */
  answerTimeS: number;
};

function finiteOr(value: number, fallback: number): number {
  return Number.isFinite(value) ? value : fallback;
}

/** The timeline for a scenario and an answer of the given lengths in seconds. */
export function planComposition(
  scenarioDurationS: number,
  answerDurationS: number,
): CompositionPlan {
  const scenarioS = Math.max(0, finiteOr(scenarioDurationS, 0));
  const responseStartS = Math.max(0, scenarioS - SCENARIO_START_S);
  const answerStartS = answerStartPosition(answerDurationS);
  const durationS = Number.isFinite(answerDurationS)
    ? responseStartS + Math.max(0, answerDurationS - answerStartS)
    : Number.NaN;
  return {
    responseStartS,
    answerStartS,
    scenarioParkingS: scenarioParkingPosition(scenarioS) ?? 0,
    durationS,
    frameCount: Number.isFinite(durationS)
      ? Math.max(1, Math.round(durationS * OUTPUT_FRAME_RATE))
      : Number.NaN,
  };
}

/** What output frame `index` shows: during the scenario phase the answer waits at its start. */
export function frameSources(plan: CompositionPlan, index: number): FrameSources {
  const outputS = index / OUTPUT_FRAME_RATE;
  if (outputS < plan.responseStartS) {
    return {
      phase: 'scenario',
      scenarioTimeS: SCENARIO_START_S + outputS,
      answerTimeS: plan.answerStartS,
    };
  }
  return {
    phase: 'response',
    scenarioTimeS: plan.scenarioParkingS,
    answerTimeS: plan.answerStartS + (outputS - plan.responseStartS),
  };
}

// With an unknown answer length the answer phase approaches completion without reaching it.
const UNKNOWN_ANSWER_SCALE_S = 10;

/**
 * How far along a composition is (0 to 1), from the phase and the current position in the
 * source that plays in it.
 */
export function progressAt(
  plan: CompositionPlan,
  phase: CompositionPhase,
  mediaTimeS: number,
): number {
  const clamp = (value: number) => Math.min(1, Math.max(0, finiteOr(value, 0)));
  const outputS =
    phase === 'scenario'
      ? Math.min(plan.responseStartS, mediaTimeS - SCENARIO_START_S)
      : plan.responseStartS + Math.max(0, mediaTimeS - plan.answerStartS);
  if (Number.isFinite(plan.durationS))
    return plan.durationS > 0 ? clamp(outputS / plan.durationS) : 1;
  // Unknown length: the scenario phase fills the first half, the answer phase eases over the rest.
  if (phase === 'scenario') {
    return plan.responseStartS > 0 ? clamp((0.5 * outputS) / plan.responseStartS) : 0;
  }
  const answerS = Math.max(0, outputS - plan.responseStartS);
  return clamp(0.5 + 0.5 * (1 - Math.exp(-answerS / UNKNOWN_ANSWER_SCALE_S)));
}
