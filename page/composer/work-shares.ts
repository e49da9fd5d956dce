// How far the fast composition has come, counted in what costs time rather than in frames alone.
// The unit is one answer frame: a new inset decoded and drawn on the still background, and the
// whole picture encoded as 1280x720 VP8. Measured in the window with the level bench
// (bench/page/bench-level.mjs, the 3 s scenario with a 10 s and a 60 s answer, on a quiet machine
// and on one shared with other builds), per output frame:
// - a scenario frame (a new full picture decoded, drawn and encoded) took 1.2 to 1.4 answer
//   frames on a quiet machine and 2 to 3 on a loaded one, where the decoder and the encoder
//   suffer most; at 1.4 the scenario's part of the bar moves within a factor of 1.6 of the
//   answer's in all of these runs;
// - before the first picture (the format check, the sources read, both sounds decoded, the mix
//   rendered, the worker started) 110 to 130 ms for a 10 s answer and 300 to 430 ms for 60 s: a
//   fixed part, mostly waits that a quicker processor does not shorten, and a part growing with
//   the answer, whose sound is decoded whole; the sources' facts take a third of it and the two
//   sounds half;
// - after the last picture (emptying the encoders, finishing the file, drawing the poster) 40 to
//   110 ms, about 10 frames whatever the length.
// work-shares.test.ts holds these runs and checks the bar's pace against them.
import { OUTPUT_FRAME_RATE, type CompositionPlan } from './composition-plan';

const SCENARIO_FRAME = 1.4;
const ANSWER_FRAME = 1;
const PREPARATION_FIXED = 30;
const PREPARATION_PER_FRAME = 0.05;
const FINISHING_FIXED = 10;
const FINISHING_PER_FRAME = 0.005;

/** How much of the preparation is done once each of its steps is. */
export const PREPARATION_PARTS = { facts: 0.35, sounds: 0.85 } as const;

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
