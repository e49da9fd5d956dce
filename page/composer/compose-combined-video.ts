// The composer's entry: the fast way when the engine can, the real-time way
// otherwise or when the fast way fails part-way. The clinician sees one composition and one
// result either way, and the result is always a whole WebM with its duration and cues.
import { BlobSource, Input, MATROSKA, MP4, WEBM } from 'mediabunny';
import type { ComposerInput, ComposerOptions, ComposerOutput } from './composer-types';
import { composeFast, fastCompositionSupported } from './fast-composer';
import { composeRealTime } from './realtime-composer';
import { makeSeekableWebm } from './webm-fixup';

export type { ComposerInput, ComposerOptions, ComposerOutput, ComposerWay } from './composer-types';

// The real-time way's share of the bar; the rest is the fix-up that follows it, which took 1 to
// 1.5 % of the whole in the level bench (0.2 s after a 13 s recording, 0.65 s after 64 s).
const REAL_TIME_SHARE = 0.985;

async function answerLength(blob: Blob): Promise<number> {
  // Only for progress: a recording straight from MediaRecorder tells its element no length.
  const input = new Input({ source: new BlobSource(blob), formats: [WEBM, MATROSKA, MP4] });
  try {
    return await input.computeDuration();
  } catch {
    return Number.NaN;
  } finally {
    input.dispose();
  }
}

/**
 * Combines the scenario and the recorded answer into one 1280x720 WebM (VP8, Opus) with its
 * duration and cues, and a PNG poster of its last picture. Fails with a message naming what
 * could not be loaded or prepared, or with the platform's own error.
 */
export async function composeCombinedVideo(
  input: ComposerInput,
  options: ComposerOptions = {},
): Promise<ComposerOutput> {
  const onProgress = (fraction: number) => options.onProgress?.(fraction);
  const tryFast = options.fastWay ?? true;
  let fastFailure = tryFast ? 'not supported by this engine' : 'not asked for';
  if (tryFast && (await fastCompositionSupported())) {
    try {
      const result = await composeFast(input, onProgress);
      options.onWay?.('fast', null);
      return result;
    } catch (error) {
      fastFailure = error instanceof Error ? error.message : String(error);
      onProgress(0);
    }
  }
  const result = await composeRealTime(
    input,
    (fraction) => onProgress(fraction * REAL_TIME_SHARE),
    await answerLength(input.responseBlob),
  );
  options.onWay?.('real-time', fastFailure);
  return { ...result, videoBlob: await makeSeekableWebm(result.videoBlob) };
}
