import { planComposition, progressAt, type CompositionPhase } from './composition-plan';
import {
  ANSWER_GAIN,
  SCENARIO_GAIN,
  type ComposerInput,
  type ComposerOutput,
} from './composer-types';
import {
  answerStartPosition,
  FALLBACK_RECORDER_TYPE,
  pickRecorderMimeType,
  SCENARIO_START_S,
  scenarioParkingPosition,
} from './media-timing';
import {
  CANVAS_HEIGHT,
  CANVAS_WIDTH,
  drawCombinedPicture,
  pictureInPictureRect,
} from './pip-geometry';
import { canvasToPngBlob } from './poster-capture';
import { seekVideoTo } from './video-helpers';

export const CAPTURE_FRAME_RATE = 30;

/** Resolves once every listed event has fired once; rejects with `message` on "error" first. */
function waitForEvents(video: HTMLVideoElement, events: string[], message: string): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const pending = new Set(events);
    const cleanup = () => {
      events.forEach((name) => video.removeEventListener(name, seen));
      video.removeEventListener('error', failed);
    };
    const seen = (event: Event) => {
      pending.delete(event.type);
      if (pending.size > 0) return;
      cleanup();
      resolve();
    };
    const failed = () => {
      cleanup();
      reject(new Error(message));
    };
    events.forEach((name) => video.addEventListener(name, seen));
    video.addEventListener('error', failed);
  });
}

function recorderError(event: Event): unknown {
  return (event as Event & { error?: unknown }).error ?? new Error('MediaRecorder failed.');
}

/** Loads both sources and puts each at its start; answers the answer's start position. */
async function loadSources(
  scenario: HTMLVideoElement,
  answer: HTMLVideoElement,
  scenarioUrl: string,
  answerUrl: string,
): Promise<number> {
  scenario.preload = 'auto';
  // Without it the canvas would be tainted and could be neither captured nor encoded.
  scenario.crossOrigin = 'anonymous';
  scenario.playsInline = true;
  answer.preload = 'auto';
  answer.muted = false;
  answer.playsInline = true;

  const loaded = Promise.all([
    waitForEvents(scenario, ['loadedmetadata'], 'Could not load the bundled scenario video.'),
    waitForEvents(
      answer,
      ['loadedmetadata', 'loadeddata'],
      'Could not read the local response video.',
    ),
  ]);
  scenario.src = scenarioUrl;
  answer.src = answerUrl;
  await loaded;

  const answerStart = answerStartPosition(answer.duration);
  await seekVideoTo(answer, answerStart, 'Could not prepare the local response video.');
  await seekVideoTo(scenario, SCENARIO_START_S, 'Could not prepare the bundled scenario video.');
  return answerStart;
}

/** Both sources' sound into the stream: the scenario's at its gain, the answer's silent. */
function mixSound(
  audioContext: AudioContext,
  scenario: HTMLVideoElement,
  answer: HTMLVideoElement,
  stream: MediaStream,
) {
  const destination = audioContext.createMediaStreamDestination();
  const scenarioGain = audioContext.createGain();
  scenarioGain.gain.value = SCENARIO_GAIN;
  audioContext.createMediaElementSource(scenario).connect(scenarioGain).connect(destination);
  const answerGain = audioContext.createGain();
  answerGain.gain.value = 0;
  audioContext.createMediaElementSource(answer).connect(answerGain).connect(destination);
  for (const track of destination.stream.getAudioTracks()) stream.addTrack(track);
  return { scenarioGain, answerGain };
}

/** A recorder of the stream, with what it has written and a promise of its stop. */
function recordStream(stream: MediaStream) {
  const mimeType = pickRecorderMimeType();
  const recorder = mimeType ? new MediaRecorder(stream, { mimeType }) : new MediaRecorder(stream);
  const chunks: Blob[] = [];
  recorder.addEventListener('dataavailable', (event) => {
    if (event.data.size > 0) chunks.push(event.data);
  });
  const stopped = new Promise<void>((resolve, reject) => {
    recorder.addEventListener('stop', () => resolve(), { once: true });
    recorder.addEventListener('error', (event) => reject(recorderError(event)), { once: true });
  });
  return { recorder, chunks, stopped, mimeType };
}

/**
 * Plays the scenario full frame and then the answer in an inset, in real time, into a 1280x720
 * WebM with the mixed sound of both; the poster is a PNG of the last picture. Fails with a
 * message naming what could not be loaded or prepared, or with the platform's own error.
 * Progress follows the media time of the source that plays. `answerDurationS` stands in for the
 * answer's length when its element does not know it (a recording without a duration).
 */
export async function composeRealTime(
  input: ComposerInput,
  onProgress: (fraction: number) => void,
  answerDurationS = Number.NaN,
): Promise<ComposerOutput> {
  const answerUrl = URL.createObjectURL(input.responseBlob);
  let audioContext: AudioContext | null = null;
  let stream: MediaStream | null = null;
  const scenario = document.createElement('video');
  const answer = document.createElement('video');
  try {
    const answerStart = await loadSources(scenario, answer, input.scenarioVideoUrl, answerUrl);

    const canvas = document.createElement('canvas');
    canvas.width = CANVAS_WIDTH;
    canvas.height = CANVAS_HEIGHT;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('Could not initialize the local video composer.');

    const canvasStream = canvas.captureStream(CAPTURE_FRAME_RATE);
    stream = new MediaStream(canvasStream.getVideoTracks());

    audioContext = new AudioContext();
    const { scenarioGain, answerGain } = mixSound(audioContext, scenario, answer, stream);

    const { recorder, chunks, stopped, mimeType } = recordStream(stream);

    const inset = pictureInPictureRect(answer.videoWidth, answer.videoHeight);
    const plan = planComposition(
      scenario.duration,
      Number.isFinite(answer.duration) ? answer.duration : answerDurationS,
    );
    const drawPicture = () => drawCombinedPicture(ctx, scenario, answer, inset);

    drawPicture();
    await audioContext.resume();
    recorder.start();

    const context = audioContext;
    let phase: CompositionPhase = 'scenario';
    let finished = false;
    const finish = () => {
      if (finished) return;
      finished = true;
      if (recorder.state !== 'inactive') recorder.stop();
      scenario.pause();
      answer.pause();
      context.close().catch(() => undefined);
    };
    const switchToResponse = async () => {
      if (phase === 'response' || finished) return;
      phase = 'response';
      scenarioGain.gain.value = 0;
      answerGain.gain.value = ANSWER_GAIN;
      scenario.pause();
      const parking = scenarioParkingPosition(scenario.duration);
      if (parking !== null) scenario.currentTime = parking;
      try {
        await seekVideoTo(answer, answerStart, 'Could not start the recorded response video.');
      } catch {
        // The composition keeps what was recorded so far.
        finish();
        return;
      }
      if (finished) return;
      answer.play().catch(finish);
    };
    scenario.addEventListener('ended', () => void switchToResponse());
    answer.addEventListener('ended', finish);
    const drawLoop = () => {
      if (finished) return;
      drawPicture();
      onProgress(
        progressAt(plan, phase, phase === 'scenario' ? scenario.currentTime : answer.currentTime),
      );
      requestAnimationFrame(drawLoop);
    };
    drawLoop();
    scenario.play().catch(finish);

    await stopped;
    onProgress(1);
    const videoBlob = new Blob(chunks, { type: mimeType ?? FALLBACK_RECORDER_TYPE });
    const posterBlob = await canvasToPngBlob(canvas);
    return { videoBlob, posterBlob };
  } finally {
    scenario.pause();
    answer.pause();
    URL.revokeObjectURL(answerUrl);
    stream?.getTracks().forEach((track) => track.stop());
    if (audioContext && audioContext.state !== 'closed')
      audioContext.close().catch(() => undefined);
  }
}
