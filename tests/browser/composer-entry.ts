// Test-only entry: exposes the composer and a few probes to the browser test.
import { composeCombinedVideo, type ComposerWay } from '../../page/composer/compose-combined-video';
import { capturePosterFrame } from '../../page/composer/poster-capture';
import { blobBase64 } from '../blob-base64';
import { recordAtLeast } from '../record-at-least';

type Pixel = [number, number, number, number];

async function recordAnswer(milliseconds: number): Promise<Blob> {
  const stream = await navigator.mediaDevices.getUserMedia({ video: true, audio: true });
  try {
    return await recordAtLeast(stream, milliseconds / 1000, 'video/webm;codecs=vp8,opus');
  } finally {
    stream.getTracks().forEach((track) => track.stop());
  }
}

async function imageFacts(blob: Blob, points: Array<[number, number]>) {
  const bitmap = await createImageBitmap(blob);
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const ctx = canvas.getContext('2d')!;
  ctx.drawImage(bitmap, 0, 0);
  const pixels = points.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data) as Pixel);
  return { type: blob.type, width: bitmap.width, height: bitmap.height, pixels };
}

/** Records an answer, composes it with the scenario and reports what the test checks. */
async function composeWithCameraAnswer(
  scenarioVideoUrl: string,
  answerMs: number,
  points: Array<[number, number]>,
  fastWay = true,
) {
  const responseBlob = await recordAnswer(answerMs);
  const started = performance.now();
  let way: { way: ComposerWay; fastFailure: string | null } | null = null;
  const { videoBlob, posterBlob } = await composeCombinedVideo(
    { scenarioVideoUrl, responseBlob },
    { fastWay, onWay: (chosen, fastFailure) => (way = { way: chosen, fastFailure }) },
  );
  const elapsedMs = performance.now() - started;
  const poster = posterBlob ? await imageFacts(posterBlob, points) : null;
  const captured = await capturePosterFrame(videoBlob).then(
    (blob) => imageFacts(blob, []),
    (error: Error) => error.message,
  );
  return {
    elapsedMs,
    way,
    videoType: videoBlob.type,
    videoBase64: await blobBase64(videoBlob),
    poster,
    captured,
  };
}

/** Records one answer and composes it with the scenario both ways. */
async function composeBothWays(scenarioVideoUrl: string, answerMs: number) {
  const responseBlob = await recordAnswer(answerMs);
  const results = [];
  for (const fastWay of [true, false]) {
    let way: ComposerWay | null = null;
    const { videoBlob, posterBlob } = await composeCombinedVideo(
      { scenarioVideoUrl, responseBlob },
      { fastWay, onWay: (chosen) => (way = chosen) },
    );
    results.push({
      way,
      videoBase64: await blobBase64(videoBlob),
      posterBase64: posterBlob ? await blobBase64(posterBlob) : null,
    });
  }
  return results;
}

async function failureOf(action: () => Promise<unknown>): Promise<string> {
  try {
    await action();
    return 'no failure';
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

const probes = {
  recordAnswer,
  composeWithCameraAnswer,
  composeBothWays,
  composeFailure: (scenarioVideoUrl: string, responseBytes: string | null) =>
    failureOf(async () => {
      const responseBlob =
        responseBytes === null
          ? await recordAnswer(500)
          : new Blob([responseBytes], { type: 'video/webm' });
      return composeCombinedVideo({ scenarioVideoUrl, responseBlob });
    }),
  posterFailure: (url: string) => failureOf(() => capturePosterFrame(url)),
  /** Composes an answer fetched from `answerUrl` (another container than the recorder's). */
  composeWithAnswerFile: async (scenarioVideoUrl: string, answerUrl: string, type: string) => {
    const answer = await (await fetch(answerUrl)).arrayBuffer();
    const responseBlob = new Blob([answer], { type });
    // Set from the callback, which the compiler does not follow.
    let way = null as { way: ComposerWay; fastFailure: string | null } | null;
    try {
      const { videoBlob } = await composeCombinedVideo(
        { scenarioVideoUrl, responseBlob },
        { onWay: (chosen, fastFailure) => (way = { way: chosen, fastFailure }) },
      );
      return { way, failure: null, videoBase64: await blobBase64(videoBlob) };
    } catch (error) {
      return {
        way,
        failure: error instanceof Error ? error.message : String(error),
        videoBase64: null,
      };
    }
  },
  composeWithoutDrawingContext: async (scenarioVideoUrl: string) => {
    const responseBlob = await recordAnswer(500);
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = () => null;
    try {
      // The fast way draws in a worker, on a canvas of its own; this is the real-time way's check.
      return await failureOf(() =>
        composeCombinedVideo({ scenarioVideoUrl, responseBlob }, { fastWay: false }),
      );
    } finally {
      HTMLCanvasElement.prototype.getContext = getContext;
    }
  },
};

declare global {
  interface Window {
    composerProbes?: typeof probes;
  }
}
window.composerProbes = probes;
