// The fast composer's picture work, away from the page's thread: both sources are decoded with
// WebCodecs, every output frame is drawn with the shared picture rules on an OffscreenCanvas
// and encoded at once, the sound mixed by the page is encoded beside it, and both go into WebM.
import {
  BlobSource,
  BufferTarget,
  EncodedAudioPacketSource,
  EncodedPacket,
  EncodedPacketSink,
  EncodedVideoPacketSource,
  Input,
  MATROSKA,
  MP4,
  Output,
  QTFF,
  WEBM,
  WebMOutputFormat,
  type InputVideoTrack,
} from 'mediabunny';
import { frameSources, OUTPUT_FRAME_RATE, type CompositionPlan } from './composition-plan';
import { DecodedFrames, Signal, type TimedVideoFrame } from './decoded-frames';
import {
  AUDIO_ENCODER_CONFIG,
  VIDEO_ENCODER_CONFIG,
  type FastJob,
  type FastWorkerMessage,
} from './fast-composer-job';
import { FrameCursor } from './frame-cursor';
import {
  CANVAS_HEIGHT,
  CANVAS_WIDTH,
  drawCombinedPicture,
  pictureInPictureRect,
  type InsetRect,
} from './pip-geometry';

type WorkerScope = {
  onmessage: ((event: MessageEvent<FastJob>) => void) | null;
  postMessage(message: FastWorkerMessage, transfer?: Transferable[]): void;
};
const scope = self as unknown as WorkerScope;

const INPUT_FORMATS = [MP4, QTFF, WEBM, MATROSKA];
const FRAME_US = 1e6 / OUTPUT_FRAME_RATE;
// A key frame every second: any player seeks by decoding at most one second.
const KEY_FRAME_EVERY = OUTPUT_FRAME_RATE;
// Frames the encoder may hold before the next one is drawn.
const MAX_ENCODE_QUEUE = 2;
const POLL_MS = 8;
// The sound is encoded this far ahead of the pictures, so the muxer never waits on it.
const SOUND_AHEAD_S = 1;

async function videoTrack(input: Input, what: string): Promise<InputVideoTrack> {
  const track = await input.getPrimaryVideoTrack();
  if (!track) throw new Error(`The ${what} has no picture.`);
  return track;
}

async function framesOf(track: InputVideoTrack): Promise<FrameCursor<TimedVideoFrame>> {
  const config = await track.getDecoderConfig();
  if (!config) throw new Error('This engine cannot decode a picture track.');
  const packets = new EncodedPacketSink(track).packets();
  return new FrameCursor(new DecodedFrames(config, packets));
}

/** A still picture (frame copied at its own size or stretched) that outlives the frame. */
function stillOf(frame: VideoFrame | null, width: number, height: number): OffscreenCanvas | null {
  if (!frame) return null;
  const still = new OffscreenCanvas(width, height);
  still.getContext('2d')?.drawImage(frame, 0, 0, width, height);
  return still;
}

/** The encoders and the muxer, fed one picture and a little sound at a time. */
class Encoding {
  readonly target = new BufferTarget();
  private readonly output = new Output({ format: new WebMOutputFormat(), target: this.target });
  private readonly videoSource = new EncodedVideoPacketSource('vp8');
  private readonly audioSource = new EncodedAudioPacketSource('opus');
  private readonly videoOutputs = new Signal();
  private videoWrites: Promise<void> = Promise.resolve();
  private audioWrites: Promise<void> = Promise.resolve();
  private failure: unknown = null;
  private readonly videoEncoder: VideoEncoder;
  private readonly audioEncoder: AudioEncoder;
  private soundSent = 0;

  constructor(private readonly sound: FastJob['sound']) {
    const failed = (error: unknown) => {
      this.failure ??= error;
      this.videoOutputs.notify();
    };
    this.videoEncoder = new VideoEncoder({
      output: (chunk, meta) => {
        const packet = EncodedPacket.fromEncodedChunk(chunk);
        this.videoWrites = this.videoWrites.then(() => this.videoSource.add(packet, meta));
        this.videoWrites.catch(failed);
        this.videoOutputs.notify();
      },
      error: failed,
    });
    this.audioEncoder = new AudioEncoder({
      output: (chunk, meta) => {
        const packet = EncodedPacket.fromEncodedChunk(chunk);
        this.audioWrites = this.audioWrites.then(() => this.audioSource.add(packet, meta));
        this.audioWrites.catch(failed);
      },
      error: failed,
    });
    this.videoEncoder.configure(VIDEO_ENCODER_CONFIG);
    this.audioEncoder.configure(AUDIO_ENCODER_CONFIG);
    this.output.addVideoTrack(this.videoSource, { frameRate: OUTPUT_FRAME_RATE });
    this.output.addAudioTrack(this.audioSource);
  }

  start(): Promise<void> {
    return this.output.start();
  }

  /** Encodes the canvas as output frame `index`, waiting while the encoder is busy. */
  async addPicture(canvas: OffscreenCanvas, index: number): Promise<void> {
    this.check();
    this.sendSoundUntil((index + 1) / OUTPUT_FRAME_RATE + SOUND_AHEAD_S);
    const frame = new VideoFrame(canvas, {
      timestamp: Math.round(index * FRAME_US),
      duration: Math.round(FRAME_US),
    });
    this.videoEncoder.encode(frame, { keyFrame: index % KEY_FRAME_EVERY === 0 });
    frame.close();
    while (this.videoEncoder.encodeQueueSize > MAX_ENCODE_QUEUE && !this.failure) {
      await this.videoOutputs.wait(POLL_MS);
    }
    this.check();
  }

  async finish(): Promise<ArrayBuffer> {
    await this.videoEncoder.flush();
    this.sendSoundUntil(Number.POSITIVE_INFINITY);
    await this.audioEncoder.flush();
    await Promise.all([this.videoWrites, this.audioWrites]);
    this.check();
    this.close();
    await this.output.finalize();
    if (!this.target.buffer) throw new Error('The combined video came out empty.');
    return this.target.buffer;
  }

  async cancel(): Promise<void> {
    this.close();
    if (this.output.state !== 'finalized') await this.output.cancel().catch(() => undefined);
  }

  private close(): void {
    if (this.videoEncoder.state !== 'closed') this.videoEncoder.close();
    if (this.audioEncoder.state !== 'closed') this.audioEncoder.close();
  }

  private check(): void {
    if (this.failure) throw this.failure;
  }

  /** Encodes the mixed sound up to `untilS`, one second at a time. */
  private sendSoundUntil(untilS: number): void {
    const { sampleRate, channels } = this.sound;
    const total = channels[0]?.length ?? 0;
    const until = Math.min(total, Math.ceil(untilS * sampleRate));
    while (this.soundSent < until) {
      const count = Math.min(sampleRate, until - this.soundSent);
      const data = new Float32Array(count * channels.length);
      channels.forEach((samples, channel) =>
        data.set(samples.subarray(this.soundSent, this.soundSent + count), channel * count),
      );
      const piece = new AudioData({
        format: 'f32-planar',
        sampleRate,
        numberOfFrames: count,
        numberOfChannels: channels.length,
        timestamp: Math.round((this.soundSent * 1e6) / sampleRate),
        data,
      });
      this.audioEncoder.encode(piece);
      piece.close();
      this.soundSent += count;
    }
  }
}

type Sources = {
  plan: CompositionPlan;
  inset: InsetRect;
  scenarioTrack: InputVideoTrack;
  answerTrack: InputVideoTrack;
};

/** Draws and encodes every output frame; the canvas keeps the last picture. */
async function drawAll(
  sources: Sources,
  ctx: OffscreenCanvasRenderingContext2D,
  encoding: Encoding,
  cursors: Array<FrameCursor<TimedVideoFrame>>,
): Promise<void> {
  const { plan, inset, answerTrack } = sources;
  const answerSize = [answerTrack.displayWidth || 1, answerTrack.displayHeight || 1] as const;
  // The answer's picture while the scenario plays, decoded on its own and kept as a still.
  const firstAnswer = await framesOf(answerTrack);
  const waitingAnswer = stillOf(
    (await firstAnswer.frameAt(plan.answerStartS))?.frame ?? null,
    ...answerSize,
  );
  await firstAnswer.close();

  const scenarioFrames = await framesOf(sources.scenarioTrack);
  cursors.push(scenarioFrames);
  let parked: OffscreenCanvas | null | undefined;
  let answerFrames: FrameCursor<TimedVideoFrame> | null = null;
  for (let index = 0; index < plan.frameCount; index += 1) {
    const at = frameSources(plan, index);
    // The parked frame lies a little before the scenario's last frames: keep it on the way.
    if (
      parked === undefined &&
      (at.phase === 'response' || at.scenarioTimeS >= plan.scenarioParkingS)
    ) {
      const frame = await scenarioFrames.frameAt(plan.scenarioParkingS);
      parked = stillOf(frame?.frame ?? null, CANVAS_WIDTH, CANVAS_HEIGHT);
    }
    if (at.phase === 'scenario') {
      const frame = await scenarioFrames.frameAt(at.scenarioTimeS);
      drawCombinedPicture(ctx, frame?.frame ?? null, waitingAnswer, inset);
    } else {
      if (!answerFrames) {
        await scenarioFrames.close();
        answerFrames = await framesOf(answerTrack);
        cursors.push(answerFrames);
      }
      const frame = await answerFrames.frameAt(at.answerTimeS);
      drawCombinedPicture(ctx, parked ?? null, frame?.frame ?? waitingAnswer, inset);
    }
    await encoding.addPicture(ctx.canvas, index);
    scope.postMessage({ type: 'progress', fraction: (index + 1) / plan.frameCount });
  }
}

async function compose(job: FastJob): Promise<{ video: ArrayBuffer; poster: Blob | null }> {
  const inputs = [job.scenario, job.answer].map(
    (blob) => new Input({ source: new BlobSource(blob), formats: INPUT_FORMATS }),
  );
  const cursors: Array<FrameCursor<TimedVideoFrame>> = [];
  let encoding: Encoding | null = null;
  try {
    const scenarioTrack = await videoTrack(inputs[0], 'scenario');
    const answerTrack = await videoTrack(inputs[1], 'answer');
    const inset = pictureInPictureRect(answerTrack.displayWidth, answerTrack.displayHeight);
    const canvas = new OffscreenCanvas(CANVAS_WIDTH, CANVAS_HEIGHT);
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('Could not initialize the local video composer.');
    encoding = new Encoding(job.sound);
    await encoding.start();
    await drawAll({ plan: job.plan, inset, scenarioTrack, answerTrack }, ctx, encoding, cursors);
    await Promise.all(cursors.map((cursor) => cursor.close()));
    const video = await encoding.finish();
    const poster = await canvas.convertToBlob({ type: 'image/png' }).catch(() => null);
    return { video, poster };
  } finally {
    await Promise.all(cursors.map((cursor) => cursor.close().catch(() => undefined)));
    await encoding?.cancel();
    inputs.forEach((input) => input.dispose());
  }
}

scope.onmessage = (event) => {
  compose(event.data).then(
    ({ video, poster }) => scope.postMessage({ type: 'done', video, poster }, [video]),
    (error: unknown) =>
      scope.postMessage({
        type: 'failed',
        message: error instanceof Error ? error.message : String(error),
      }),
  );
};
