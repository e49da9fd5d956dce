// The combined video without playback: both sources are decoded with WebCodecs, every output
// frame is drawn with the shared picture rules and encoded at once, and the sound is mixed
// offline. It takes as long as the machine needs, not as long as the media last.
//
// Not yet chosen by default (ComposerOptions.fastWay). Open problems seen so far:
// - Qt 6.4's engine (Chromium 102) has no "dequeue" event on its codecs; codec-dequeue-shim.ts
//   adds one, but a composition through it has not yet finished in the window on a loaded
//   machine.
// - Debian's headless Chromium without a GPU stops the page's thread for good after a few dozen
//   decoded H.264 frames have been drawn (directly or through createImageBitmap), while decoding
//   alone runs through; a hang cannot be caught, so no fallback can rescue it.
import {
  AudioBufferSink,
  AudioBufferSource,
  BlobSource,
  BufferTarget,
  CanvasSource,
  Input,
  MATROSKA,
  MP4,
  Output,
  QTFF,
  VideoSampleSink,
  WEBM,
  WebMOutputFormat,
  type InputAudioTrack,
  type InputVideoTrack,
  type VideoSample,
} from 'mediabunny';
import {
  frameSources,
  OUTPUT_FRAME_RATE,
  planComposition,
  type CompositionPlan,
} from './composition-plan';
import { ensureCodecDequeueEvents } from './codec-dequeue-shim';
import { FrameCursor } from './frame-cursor';
import { SCENARIO_START_S } from './media-timing';
import {
  CANVAS_HEIGHT,
  CANVAS_WIDTH,
  drawCombinedPicture,
  pictureInPictureRect,
} from './pip-geometry';
import { canvasToPngBlob } from './poster-capture';
import {
  ANSWER_GAIN,
  SCENARIO_GAIN,
  type ComposerInput,
  type ComposerOutput,
} from './composer-types';

export const FAST_OUTPUT_TYPE = 'video/webm;codecs=vp8,opus';
const VIDEO_BITRATE = 2_500_000;
const AUDIO_BITRATE = 128_000;
const AUDIO_SAMPLE_RATE = 48_000;
const AUDIO_CHANNELS = 2;
// A key frame every second: any player seeks by decoding at most one second.
const KEY_FRAME_INTERVAL_S = 1;
const INPUT_FORMATS = [MP4, QTFF, WEBM, MATROSKA];

/** The encoder configurations the fast way needs; the engine is asked about exactly these. */
export const VIDEO_ENCODER_CONFIG: VideoEncoderConfig = {
  codec: 'vp8',
  width: CANVAS_WIDTH,
  height: CANVAS_HEIGHT,
  bitrate: VIDEO_BITRATE,
  framerate: OUTPUT_FRAME_RATE,
};
export const AUDIO_ENCODER_CONFIG: AudioEncoderConfig = {
  codec: 'opus',
  sampleRate: AUDIO_SAMPLE_RATE,
  numberOfChannels: AUDIO_CHANNELS,
  bitrate: AUDIO_BITRATE,
};

/** Whether this engine has WebCodecs and accepts VP8 and Opus encoding as the fast way uses them. */
export async function fastCompositionSupported(): Promise<boolean> {
  const needed = [
    'VideoDecoder',
    'VideoEncoder',
    'AudioDecoder',
    'AudioEncoder',
    'VideoFrame',
    'OfflineAudioContext',
  ];
  if (needed.some((name) => typeof (globalThis as Record<string, unknown>)[name] !== 'function')) {
    return false;
  }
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

async function decodableVideo(input: Input, what: string): Promise<InputVideoTrack> {
  const track = await input.getPrimaryVideoTrack();
  if (!track) throw new Error(`The ${what} has no picture.`);
  if (!(await track.canDecode()))
    throw new Error(`This engine cannot decode the ${what}'s picture.`);
  return track;
}

async function decodableAudio(input: Input): Promise<InputAudioTrack | null> {
  const track = await input.getPrimaryAudioTrack();
  if (!track) return null;
  if (!(await track.canDecode())) throw new Error('This engine cannot decode a sound track.');
  return track;
}

/** One source's whole sound as one buffer, with the source time of its first sample. */
async function decodeSound(
  track: InputAudioTrack | null,
): Promise<{ buffer: AudioBuffer; firstS: number } | null> {
  if (!track) return null;
  const pieces: Array<{ buffer: AudioBuffer; timestamp: number }> = [];
  for await (const piece of new AudioBufferSink(track).buffers()) pieces.push(piece);
  if (pieces.length === 0) return null;
  const { sampleRate, numberOfChannels } = pieces[0].buffer;
  const firstS = pieces[0].timestamp;
  const last = pieces[pieces.length - 1];
  const length = Math.ceil((last.timestamp - firstS) * sampleRate) + last.buffer.length;
  const whole = new AudioBuffer({ length, sampleRate, numberOfChannels });
  for (const piece of pieces) {
    // Placed by its timestamp, so a gap in the recording stays a gap.
    const offset = Math.max(0, Math.round((piece.timestamp - firstS) * sampleRate));
    for (let channel = 0; channel < numberOfChannels; channel += 1) {
      const samples = piece.buffer.getChannelData(
        Math.min(channel, piece.buffer.numberOfChannels - 1),
      );
      whole.copyToChannel(samples.subarray(0, Math.max(0, length - offset)), channel, offset);
    }
  }
  return { buffer: whole, firstS };
}

const SOUND_SLICE_S = 1;
// A frame that takes this long means a decoder or encoder has stopped answering.
const FRAME_STALL_LIMIT_MS = 15_000;

function withStallGuard<T>(step: Promise<T>): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stalled = new Promise<never>((_, reject) => {
    timer = setTimeout(
      () => reject(new Error('The fast composition stalled.')),
      FRAME_STALL_LIMIT_MS,
    );
  });
  return Promise.race([step, stalled]).finally(() => clearTimeout(timer));
}

/** `lengthS` seconds of `sound` from `fromS` (shorter at its end), as its own buffer. */
function soundSlice(sound: AudioBuffer, fromS: number, lengthS: number): AudioBuffer {
  const from = Math.round(fromS * sound.sampleRate);
  const length = Math.max(1, Math.min(Math.round(lengthS * sound.sampleRate), sound.length - from));
  const slice = new AudioBuffer({
    length,
    sampleRate: sound.sampleRate,
    numberOfChannels: sound.numberOfChannels,
  });
  for (let channel = 0; channel < sound.numberOfChannels; channel += 1) {
    slice.copyToChannel(sound.getChannelData(channel).subarray(from, from + length), channel);
  }
  return slice;
}

/**
 * The combined sound: the scenario from 0.05 s at gain 0.9 until the answer phase, then the
 * answer from its start at gain 1.3, rendered offline at 48 kHz stereo.
 */
async function mixSound(
  plan: CompositionPlan,
  scenarioTrack: InputAudioTrack | null,
  answerTrack: InputAudioTrack | null,
): Promise<AudioBuffer> {
  const length = Math.max(1, Math.ceil(plan.durationS * AUDIO_SAMPLE_RATE));
  const context = new OfflineAudioContext(AUDIO_CHANNELS, length, AUDIO_SAMPLE_RATE);
  const place = (
    sound: { buffer: AudioBuffer; firstS: number } | null,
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
    const offset = Math.max(0, sourceStartS - sound.firstS);
    node.start(when, offset);
    node.stop(outputEndS);
  };
  place(await decodeSound(scenarioTrack), SCENARIO_GAIN, SCENARIO_START_S, 0, plan.responseStartS);
  place(
    await decodeSound(answerTrack),
    ANSWER_GAIN,
    plan.answerStartS,
    plan.responseStartS,
    plan.durationS,
  );
  return context.startRendering();
}

/**
 * A decoded frame as a bitmap for drawing, made once per frame however often it is drawn.
 * Drawing a decoder's frame directly blocks the page's thread for good in some engines (seen in
 * headless Chromium without a GPU); converting it asynchronously does not.
 */
class PictureOfFrame {
  private frame: VideoSample | null = null;
  private bitmap: ImageBitmap | null = null;

  async pictureOf(frame: VideoSample | null): Promise<ImageBitmap | null> {
    if (frame === this.frame) return this.bitmap;
    this.close();
    this.frame = frame;
    this.bitmap = frame ? await createImageBitmap(frame.toCanvasImageSource()) : null;
    return this.bitmap;
  }

  close(): void {
    this.bitmap?.close();
    this.bitmap = null;
    this.frame = null;
  }
}

/**
 * Composes the combined video from the scenario and the answer as fast as decoding and encoding
 * allow. Fails with an error when anything cannot be read, decoded or encoded; the caller then
 * falls back to composing in real time.
 */
export async function composeFast(
  input: ComposerInput,
  onProgress: (fraction: number) => void,
): Promise<ComposerOutput> {
  ensureCodecDequeueEvents();
  const scenarioInput = new Input({
    source: new BlobSource(await fetchBlob(input.scenarioVideoUrl)),
    formats: INPUT_FORMATS,
  });
  const answerInput = new Input({
    source: new BlobSource(input.responseBlob),
    formats: INPUT_FORMATS,
  });
  const cursors: Array<FrameCursor<VideoSample>> = [];
  const pictures: PictureOfFrame[] = [];
  const held: { parked: VideoSample | null; waitingAnswer: VideoSample | null } = {
    parked: null,
    waitingAnswer: null,
  };
  let output: Output | null = null;
  try {
    const scenarioVideo = await decodableVideo(scenarioInput, 'scenario');
    const answerVideo = await decodableVideo(answerInput, 'answer');
    const plan = planComposition(
      await scenarioInput.computeDuration(),
      await answerInput.computeDuration(),
    );
    if (!Number.isFinite(plan.durationS)) throw new Error('The answer has no known length.');

    const canvas = document.createElement('canvas');
    canvas.width = CANVAS_WIDTH;
    canvas.height = CANVAS_HEIGHT;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('Could not initialize the local video composer.');
    const inset = pictureInPictureRect(answerVideo.displayWidth, answerVideo.displayHeight);

    const sound = await mixSound(
      plan,
      await decodableAudio(scenarioInput),
      await decodableAudio(answerInput),
    );
    onProgress(0.05);

    const target = new BufferTarget();
    output = new Output({ format: new WebMOutputFormat(), target });
    const videoSource = new CanvasSource(canvas, {
      codec: 'vp8',
      bitrate: VIDEO_BITRATE,
      keyFrameInterval: KEY_FRAME_INTERVAL_S,
    });
    const audioSource = new AudioBufferSource({ codec: 'opus', bitrate: AUDIO_BITRATE });
    output.addVideoTrack(videoSource, { frameRate: OUTPUT_FRAME_RATE });
    output.addAudioTrack(audioSource);
    await output.start();
    // The sound goes in one second at a time ahead of the pictures, so that the muxer, which
    // interleaves both by time, never waits on a track that is far behind.
    let soundSentS = 0;
    const sendSoundUntil = async (untilS: number) => {
      while (soundSentS < Math.min(untilS, sound.duration)) {
        await audioSource.add(soundSlice(sound, soundSentS, SOUND_SLICE_S));
        soundSentS += SOUND_SLICE_S;
      }
    };

    // One decoder at a time: an engine may take back a decoder that sits idle, so the answer's
    // waiting frame is decoded on its own and the answer's decoder starts with its phase.
    const answerSink = new VideoSampleSink(answerVideo);
    held.waitingAnswer =
      (await answerSink.getSample(plan.answerStartS)) ??
      (await answerSink.getSample(await answerVideo.getFirstTimestamp()));
    const scenarioPictures = new PictureOfFrame();
    const answerPictures = new PictureOfFrame();
    pictures.push(scenarioPictures, answerPictures);
    const scenarioFrames = new FrameCursor(new VideoSampleSink(scenarioVideo).samples());
    cursors.push(scenarioFrames);
    let answerFrames: FrameCursor<VideoSample> | null = null;

    const drawFrame = async (index: number) => {
      await sendSoundUntil(index / OUTPUT_FRAME_RATE + SOUND_SLICE_S);
      const sources = frameSources(plan, index);
      // The parked frame lies a little before the scenario's last frames: keep it on the way.
      if (
        !held.parked &&
        (sources.phase === 'response' || sources.scenarioTimeS >= plan.scenarioParkingS)
      ) {
        held.parked = (await scenarioFrames.frameAt(plan.scenarioParkingS))?.clone() ?? null;
      }
      let scenarioFrame = held.parked;
      let answerFrame = held.waitingAnswer;
      if (sources.phase === 'scenario') {
        scenarioFrame = await scenarioFrames.frameAt(sources.scenarioTimeS);
      } else {
        if (!answerFrames) {
          await scenarioFrames.close();
          answerFrames = new FrameCursor(answerSink.samples());
          cursors.push(answerFrames);
        }
        answerFrame = await answerFrames.frameAt(sources.answerTimeS);
      }
      drawCombinedPicture(
        ctx,
        await scenarioPictures.pictureOf(scenarioFrame),
        await answerPictures.pictureOf(answerFrame),
        inset,
      );
      await videoSource.add(index / OUTPUT_FRAME_RATE, 1 / OUTPUT_FRAME_RATE);
    };
    for (let index = 0; index < plan.frameCount; index += 1) {
      await withStallGuard(drawFrame(index));
      onProgress(0.05 + (0.93 * (index + 1)) / plan.frameCount);
    }
    await Promise.all(cursors.map((cursor) => cursor.close()));
    held.parked?.close();
    held.waitingAnswer?.close();
    await sendSoundUntil(Number.POSITIVE_INFINITY);
    videoSource.close();
    audioSource.close();
    await output.finalize();
    const posterBlob = await canvasToPngBlob(canvas);
    onProgress(1);
    return { videoBlob: new Blob([target.buffer!], { type: FAST_OUTPUT_TYPE }), posterBlob };
  } finally {
    await Promise.all(cursors.map((cursor) => cursor.close().catch(() => undefined)));
    held.parked?.close();
    held.waitingAnswer?.close();
    pictures.forEach((picture) => picture.close());
    // Stops the encoders of a composition that failed part-way.
    if (output && output.state !== 'finalized') await output.cancel().catch(() => undefined);
    scenarioInput.dispose();
    answerInput.dispose();
  }
}
