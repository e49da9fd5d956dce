// How far the fast composition has come, counted in what costs time rather than in frames alone.
// The weights come from the level bench (bench/page/bench-level.mjs) in the window, per output
// frame of 1280x720 VP8: a scenario frame (a new full picture decoded, drawn and encoded) costs
// about 1.4 answer frames (a new inset on a still background); reading, decoding and mixing the
// sound before the first picture about 0.05 of a frame per frame of output, with a fixed part for
// loading the sources and the worker; emptying the encoders, finishing the file and drawing the
// poster after the last picture about as much as 10 frames and 0.01 per frame.
import { OUTPUT_FRAME_RATE, type CompositionPlan } from './composition-plan';

const SCENARIO_FRAME = 1.4;
const ANSWER_FRAME = 1;
const PREPARATION_FIXED = 10;
const PREPARATION_PER_FRAME = 0.05;
const FINISHING_FIXED = 10;
const FINISHING_PER_FRAME = 0.01;

export type FastStage =
  /** `part`: 0 to 1 of the preparation (sources read, sound decoded, sound mixed). */
  | { stage: 'preparing'; part: number }
  | { stage: 'pictures'; framesDone: number }
  | { stage: 'done' };

/** The output frames that show the scenario playing (the rest show the answer). */
function scenarioFrames(plan: CompositionPlan): number {
  return Math.min(plan.frameCount, Math.ceil(plan.responseStartS * OUTPUT_FRAME_RATE));
}

/** The fraction (0 to 1) of the composition's work done once `at` is reached. */
export function fastProgress(plan: CompositionPlan, at: FastStage): number {
  if (at.stage === 'done') return 1;
  const frames = Number.isFinite(plan.frameCount) ? plan.frameCount : 0;
  const scenario = scenarioFrames(plan);
  const preparation = PREPARATION_FIXED + PREPARATION_PER_FRAME * frames;
  const pictures = scenario * SCENARIO_FRAME + (frames - scenario) * ANSWER_FRAME;
  const finishing = FINISHING_FIXED + FINISHING_PER_FRAME * frames;
  const total = preparation + pictures + finishing;
  switch (at.stage) {
    case 'preparing':
      return (preparation * Math.min(1, Math.max(0, at.part))) / total;
    case 'pictures': {
      const done = Math.min(frames, Math.max(0, at.framesDone));
      const picturesDone =
        Math.min(done, scenario) * SCENARIO_FRAME + Math.max(0, done - scenario) * ANSWER_FRAME;
      return (preparation + picturesDone) / total;
    }
    default: {
      const unknown: never = at;
      return unknown;
    }
  }
}
