// Injected into the real window by the composer window test: composes the installed scenario
// clip, loaded through the host's local-file URL conversion, with a synthetic 2 s answer.
import { composeCombinedVideo, type ComposerWay } from '../../page/composer/compose-combined-video';
import { joinPath, toFileUrl } from '../../page/host-access/paths';
import type { AssetPaths } from '../../page/host-access/app-state';
import { blobBase64 } from '../blob-base64';
import { recordAtLeast } from '../record-at-least';

/** A 2 s WebM answer: a solid green canvas with a tone, recorded as the camera would be. */
async function recordSyntheticAnswer(): Promise<Blob> {
  const canvas = document.createElement('canvas');
  canvas.width = 640;
  canvas.height = 480;
  const ctx = canvas.getContext('2d')!;
  const audio = new AudioContext();
  const tone = audio.createOscillator();
  const sink = audio.createMediaStreamDestination();
  tone.connect(sink);
  tone.start();
  const stream = new MediaStream([
    ...canvas.captureStream(30).getVideoTracks(),
    ...sink.stream.getAudioTracks(),
  ]);
  let drawing = true;
  const draw = () => {
    ctx.fillStyle = '#00ff00';
    ctx.fillRect(0, 0, 640, 480);
    if (drawing) requestAnimationFrame(draw);
  };
  draw();
  try {
    return await recordAtLeast(stream, 2, 'video/webm;codecs=vp8,opus');
  } finally {
    drawing = false;
    stream.getTracks().forEach((track) => track.stop());
    await audio.close();
  }
}

async function composeInstalledScenario(fastWay = true) {
  const host = window.__OMBREVO_HOST__!;
  const assets = (await host.invoke!('load_asset_paths')) as AssetPaths;
  const scenarioVideoUrl = toFileUrl(joinPath(assets.scenariosDir, 'level1.mp4'));
  const responseBlob = await recordSyntheticAnswer();
  let way: { way: ComposerWay; fastFailure: string | null } | null = null;
  const started = performance.now();
  const { videoBlob, posterBlob } = await composeCombinedVideo(
    { scenarioVideoUrl, responseBlob },
    { fastWay, onWay: (chosen, fastFailure) => (way = { way: chosen, fastFailure }) },
  );
  const elapsedMs = performance.now() - started;
  let pixels: number[][] = [];
  if (posterBlob) {
    const bitmap = await createImageBitmap(posterBlob);
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const ctx = canvas.getContext('2d')!;
    ctx.drawImage(bitmap, 0, 0);
    pixels = [
      [200, 200],
      [1064, 552],
    ].map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data));
  }
  return {
    scenarioVideoUrl,
    way,
    elapsedMs,
    videoBase64: await blobBase64(videoBlob),
    videoType: videoBlob.type,
    videoBytes: videoBlob.size,
    posterType: posterBlob?.type ?? null,
    pixels,
  };
}

(window as unknown as { composerWindowProbe: unknown }).composerWindowProbe = {
  composeInstalledScenario,
};
