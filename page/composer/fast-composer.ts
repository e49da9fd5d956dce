// The combined video without playback. The page mixes the sound offline (OfflineAudioContext
// exists only here); a worker decodes, draws and encodes every picture with WebCodecs
// (fast-composer.worker.ts). It takes as long as the machine needs, not as long as the media
// last. The page watches the worker: one that stops reporting progress is ended, and the
// composition fails, so that the caller can fall back to the real-time way.
import { BlobSource, Input, MATROSKA, MP4, QTFF, WEBM } from 'mediabunny';
import { OUTPUT_FRAME_RATE, planComposition, type CompositionPlan } from './composition-plan';
import {
  ANSWER_GAIN,
  SCENARIO_GAIN,
  type ComposerInput,
  type ComposerOutput,
} from './composer-types';
import {
  AUDIO_ENCODER_CONFIG,
  FAST_OUTPUT_TYPE,
  OUTPUT_CHANNELS,
  OUTPUT_SAMPLE_RATE,
  VIDEO_ENCODER_CONFIG,
  type FastJob,
  type FastWorkerMessage,
} from './fast-composer-job';
import { SCENARIO_START_S } from './media-timing';
import { fastProgress, PREPARATION_PARTS } from './work-shares';
import { unexpectedRecordingFormat } from './recorded-format';

export { FAST_OUTPUT_TYPE } from './fast-composer-job';

const INPUT_FORMATS = [MP4, QTFF, WEBM, MATROSKA];
// A worker silent this long has stopped (a decoder or the drawing hung).
const WORKER_STALL_LIMIT_MS = 12_000;

const NEEDED_GLOBALS = [
  'VideoDecoder',
  'VideoEncoder',
  'AudioEncoder',
  'VideoFrame',
  'AudioData',
  'OffscreenCanvas',
  'OfflineAudioContext',
  'Worker',
];

/** Whether this engine has WebCodecs and accepts VP8 and Opus encoding as the fast way uses them. */
export async function fastCompositionSupported(): Promise<boolean> {
  const scope = globalThis as Record<string, unknown>;
  if (NEEDED_GLOBALS.some((name) => typeof scope[name] !== 'function')) return false;
  try {
    const [video, audio] = await Promise.all([
      VideoEncoder.isConfigSupported(VIDEO_ENCODER_CONFIG),
      AudioEncoder.isConfigSupported(AUDIO_ENCODER_CONFIG),
    ]);
    return video.supported === true && audio.supported === true;
  } catch {
    return false;
  }
}

async function fetchBlob(url: string): Promise<Blob> {
  let response: Response;
  try {
    response = await fetch(url);
  } catch {
    throw new Error('Could not load the bundled scenario video.');
  }
  if (!response.ok) throw new Error('Could not load the bundled scenario video.');
  return response.blob();
}

type MediaFacts = { durationS: number; soundStartS: number | null };

/** The length of a video file and where its sound starts (null without sound). */
async function mediaFacts(blob: Blob): Promise<MediaFacts> {
  const input = new Input({ source: new BlobSource(blob), formats: INPUT_FORMATS });
  try {
    const sound = await input.getPrimaryAudioTrack();
    return {
      durationS: await input.computeDuration(),
      soundStartS: sound ? await sound.getFirstTimestamp() : null,
    };
  } finally {
    input.dispose();
  }
}

async function decodeSound(blob: Blob): Promise<AudioBuffer> {
  const context = new OfflineAudioContext(OUTPUT_CHANNELS, 1, OUTPUT_SAMPLE_RATE);
  return context.decodeAudioData(await blob.arrayBuffer());
}

type Sound = { buffer: AudioBuffer; firstS: number };

/**
 * The combined sound: the scenario from 0.05 s at gain 0.9 until the answer phase, then the
 * answer from its start at gain 1.3, rendered offline at 48 kHz stereo.
 */
async function mixSound(
  plan: CompositionPlan,
  scenario: Sound | null,
  answer: Sound | null,
): Promise<AudioBuffer> {
  // Exactly as long as the pictures, so that neither track outlasts the other.
  const length = Math.max(
    1,
    Math.round((plan.frameCount / OUTPUT_FRAME_RATE) * OUTPUT_SAMPLE_RATE),
  );
  const context = new OfflineAudioContext(OUTPUT_CHANNELS, length, OUTPUT_SAMPLE_RATE);
  const place = (
    sound: Sound | null,
    gain: number,
    sourceStartS: number,
    outputStartS: number,
    outputEndS: number,
  ) => {
    if (!sound || outputEndS <= outputStartS) return;
    const node = new AudioBufferSourceNode(context, { buffer: sound.buffer });
    node.connect(new GainNode(context, { gain })).connect(context.destination);
    // The source's sound at `sourceStartS` lands at `outputStartS`.
    const when = outputStartS + Math.max(0, sound.firstS - sourceStartS);
    node.start(when, Math.max(0, sourceStartS - sound.firstS));
    node.stop(outputEndS);
  };
  place(scenario, SCENARIO_GAIN, SCENARIO_START_S, 0, plan.responseStartS);
  place(answer, ANSWER_GAIN, plan.answerStartS, plan.responseStartS, plan.durationS);
  return context.startRendering();
}

async function soundOf(blob: Blob, facts: MediaFacts): Promise<Sound | null> {
  if (facts.soundStartS === null) return null;
  return { buffer: await decodeSound(blob), firstS: facts.soundStartS };
}

function startWorker(): Promise<Worker> {
  return import('./fast-composer.worker.ts?worker&inline').then(
    ({ default: FastComposerWorker }) => new FastComposerWorker(),
  );
}

/** Runs the job in the worker; fails when the worker fails, errs or stops reporting progress. */
async function runWorker(
  worker: Worker,
  job: FastJob,
  onProgress: (fraction: number) => void,
): Promise<Extract<FastWorkerMessage, { type: 'done' }>> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    return await new Promise((resolve, reject) => {
      const watch = () => {
        clearTimeout(timer);
        timer = setTimeout(
          () => reject(new Error('The fast composition stalled.')),
          WORKER_STALL_LIMIT_MS,
        );
      };
      worker.onmessage = (event: MessageEvent<FastWorkerMessage>) => {
        const message = event.data;
        if (message.type === 'progress') {
          watch();
          onProgress(message.fraction);
        } else if (message.type === 'done') resolve(message);
        else reject(new Error(message.message));
      };
      worker.onerror = (event) => reject(new Error(event.message || 'The composer worker failed.'));
      watch();
      worker.postMessage(
        job,
        job.sound.channels.map((channel) => channel.buffer),
      );
    });
  } finally {
    clearTimeout(timer);
  }
}

/**
 * The job: the plan, both sources and the mixed sound. `onPart` hears how much of the
 * preparation is done, once the plan is known.
 */
async function prepareJob(
  input: ComposerInput,
  onPart: (plan: CompositionPlan, part: number) => void,
): Promise<FastJob> {
  const scenario = await fetchBlob(input.scenarioVideoUrl);
  const [scenarioFacts, answerFacts] = await Promise.all([
    mediaFacts(scenario),
    mediaFacts(input.responseBlob),
  ]);
  const plan = planComposition(scenarioFacts.durationS, answerFacts.durationS);
  if (!Number.isFinite(plan.durationS)) throw new Error('The answer has no known length.');
  onPart(plan, PREPARATION_PARTS.facts);
  const scenarioSound = await soundOf(scenario, scenarioFacts);
  const answerSound = await soundOf(input.responseBlob, answerFacts);
  onPart(plan, PREPARATION_PARTS.sounds);
  const sound = await mixSound(plan, scenarioSound, answerSound);
  const channels = Array.from({ length: sound.numberOfChannels }, (_, channel) =>
    sound.getChannelData(channel).slice(),
  );
  return {
    scenario,
    answer: input.responseBlob,
    plan,
    sound: { sampleRate: sound.sampleRate, channels },
  };
}

/**
 * Composes the combined video from the scenario and the answer as fast as decoding and encoding
 * allow. Fails with an error when anything cannot be read, decoded or encoded, or when the work
 * stops; the caller then falls back to composing in real time.
 */
export async function composeFast(
  input: ComposerInput,
  onProgress: (fraction: number) => void,
): Promise<ComposerOutput> {
  // Made for the engine's WebM recordings: any other answer is left to the real-time way.
  const unexpected = await unexpectedRecordingFormat(input.responseBlob);
  if (unexpected !== null) {
    throw new Error(`The answer is ${unexpected}, which the fast way does not read.`);
  }
  // The worker loads its code while the sources are read and the sound is mixed.
  const starting = startWorker();
  const preparing = prepareJob(input, (plan, part) =>
    onProgress(fastProgress(plan, { stage: 'preparing', part })),
  );
  const [worker, job] = await Promise.allSettled([starting, preparing]);
  if (worker.status === 'fulfilled') {
    try {
      if (job.status === 'rejected') throw job.reason;
      const { plan } = job.value;
      onProgress(fastProgress(plan, { stage: 'preparing', part: 1 }));
      const result = await runWorker(worker.value, job.value, (fraction) =>
        onProgress(
          fastProgress(plan, {
            stage: 'pictures',
            framesDone: Math.round(fraction * plan.frameCount),
          }),
        ),
      );
      onProgress(fastProgress(plan, { stage: 'done' }));
      return {
        videoBlob: new Blob([result.video], { type: FAST_OUTPUT_TYPE }),
        posterBlob: result.poster,
      };
    } finally {
      worker.value.terminate();
    }
  }
  throw job.status === 'rejected' ? job.reason : worker.reason;
}
