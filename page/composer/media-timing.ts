// Timing rules and recorder type choice shared by the composer and the recording views.

export const SEEK_GUARD_MS = 1200;
export const SEEK_END_MARGIN_S = 0.05;
export const SEEK_TOLERANCE_S = 0.03;
export const ANSWER_START_OFFSET_S = 0;
export const ANSWER_END_MARGIN_S = 0.1;
export const SCENARIO_START_S = 0.05;
export const SCENARIO_PARKING_MARGIN_S = 0.05;

export const RECORDER_TYPE_PREFERENCE = [
  'video/webm;codecs=vp8,opus',
  'video/webm',
  'video/webm;codecs=vp9,opus',
] as const;

export const FALLBACK_RECORDER_TYPE = 'video/webm';

/** The first preferred type MediaRecorder accepts; null without MediaRecorder or a match. */
export function pickRecorderMimeType(): string | null {
  if (typeof MediaRecorder === 'undefined' || typeof MediaRecorder.isTypeSupported !== 'function') {
    return null;
  }
  return RECORDER_TYPE_PREFERENCE.find((type) => MediaRecorder.isTypeSupported(type)) ?? null;
}

/** Where a poster is taken from a video of `duration` seconds. */
export function posterTimeFor(duration: number): number {
  if (!Number.isFinite(duration) || duration <= 0) return 0.5;
  return Math.min(Math.max(0.5, 0.08 * duration), Math.max(0, duration - 0.1));
}

/** The position a seek to `time` really goes to: kept off the very end, never below 0. */
export function seekTargetFor(time: number, duration: number): number {
  const capped = Number.isFinite(duration) ? Math.min(time, duration - SEEK_END_MARGIN_S) : time;
  return Math.max(0, capped);
}

/** The answer's start position: the offset, kept before its end when the end is known. */
export function answerStartPosition(answerDuration: number): number {
  const capped = Number.isFinite(answerDuration)
    ? Math.min(ANSWER_START_OFFSET_S, answerDuration - ANSWER_END_MARGIN_S)
    : ANSWER_START_OFFSET_S;
  return Math.max(0, capped);
}

/** Where the scenario rests during the answer so its last frame shows; null for an unknown end. */
export function scenarioParkingPosition(scenarioDuration: number): number | null {
  if (!Number.isFinite(scenarioDuration)) return null;
  return Math.max(0, scenarioDuration - SCENARIO_PARKING_MARGIN_S);
}
