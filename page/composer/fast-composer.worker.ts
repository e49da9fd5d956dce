// The fast composer's picture work, away from the page's thread: both sources are decoded with
// WebCodecs, every output frame is composed on the decoded YUV pictures (yuv-picture.ts) and
// encoded at once, the sound mixed by the page is encoded beside it, and both go into WebM.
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
import {
  drawInsetMasks,
  packedI420Layout,
  YuvCombiner,
  yuvImage,
  type YuvImage,
} from './yuv-picture';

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

/** The frame's visible picture as a YuvImage, into `reuse` when it has the right size. */
async function yuvOf(frame: VideoFrame, reuse: YuvImage | null): Promise<YuvImage> {
  if (frame.format !== 'I420') throw new Error(`Decoded pictures come as ${frame.format}.`);
  const { width, height } = frame.visibleRect ?? {
    width: frame.codedWidth,
    height: frame.codedHeight,
  };
  const image =
    reuse && reuse.width === width && reuse.height === height ? reuse : yuvImage(width, height);
  await frame.copyTo(image.data, { layout: packedI420Layout(width, height) });
  return image;
}

/** Copies each new frame a cursor gives into one reused picture. */
class FramePictures {
  private shown: TimedVideoFrame | null = null;
  private image: YuvImage | null = null;

  async pictureOf(frame: TimedVideoFrame | null): Promise<YuvImage | null> {
    if (!frame) return this.image;
    if (frame !== this.shown) {
      this.image = await yuvOf(frame.frame, this.image);
      this.shown = frame;
    }
    return this.image;
  }
}

function frameOf(image: YuvImage, timestamp: number, duration: number): VideoFrame {
  return new VideoFrame(image.data, {
    format: 'I420',
    codedWidth: image.width,
    codedHeight: image.height,
    timestamp,
    duration,
    // As VP8 players read the pictures (yuvOfColour), so the poster shows the same colours.
    colorSpace: {
      matrix: 'smpte170m',
      primaries: 'smpte170m',
      transfer: 'smpte170m',
      fullRange: false,
    },
  });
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

  constructor(
    private readonly sound: FastJob['sound'],
    /** Where the pictures end, in seconds. */
    private readonly endS: number,
  ) {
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
        const encoded = EncodedPacket.fromEncodedChunk(chunk);
        // Some engines' encoders pad the end with whole packets of silence past the pictures,
        // and the last packet with sound may reach past them: the file ends with the pictures.
        if (encoded.timestamp >= this.endS) return;
        const packet =
          encoded.timestamp + encoded.duration > this.endS
            ? encoded.clone({ duration: this.endS - encoded.timestamp })
            : encoded;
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

  /** Encodes the picture as output frame `index`, waiting while the encoder is busy. */
  async addPicture(picture: YuvImage, index: number): Promise<void> {
    this.check();
    this.sendSoundUntil((index + 1) / OUTPUT_FRAME_RATE + SOUND_AHEAD_S);
    const frame = frameOf(picture, Math.round(index * FRAME_US), Math.round(FRAME_US));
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
  scenarioTrack: InputVideoTrack;
  answerTrack: InputVideoTrack;
};

type LastPictures = { scenario: YuvImage | null; answer: YuvImage | null };

/** Composes and encodes every output frame; gives what the last one was made of. */
async function composeAll(
  sources: Sources,
  combiner: YuvCombiner,
  encoding: Encoding,
  cursors: Array<FrameCursor<TimedVideoFrame>>,
): Promise<LastPictures> {
  const { plan, answerTrack } = sources;
  // The answer's picture while the scenario plays, decoded on its own and kept.
  const firstAnswer = await framesOf(answerTrack);
  const waitingFrame = await firstAnswer.frameAt(plan.answerStartS);
  const waitingAnswer = waitingFrame ? await yuvOf(waitingFrame.frame, null) : null;
  await firstAnswer.close();

  const scenarioFrames = await framesOf(sources.scenarioTrack);
  cursors.push(scenarioFrames);
  const scenarioPictures = new FramePictures();
  const answerPictures = new FramePictures();
  let parked: YuvImage | null | undefined;
  let answerFrames: FrameCursor<TimedVideoFrame> | null = null;
  const last: LastPictures = { scenario: null, answer: waitingAnswer };
  for (let index = 0; index < plan.frameCount; index += 1) {
    const at = frameSources(plan, index);
    // The parked frame lies a little before the scenario's last frames: keep it on the way.
    if (
      parked === undefined &&
      (at.phase === 'response' || at.scenarioTimeS >= plan.scenarioParkingS)
    ) {
      const frame = await scenarioFrames.frameAt(plan.scenarioParkingS);
      parked = frame ? await yuvOf(frame.frame, null) : null;
    }
    if (at.phase === 'scenario') {
      const frame = await scenarioFrames.frameAt(at.scenarioTimeS);
      last.scenario = await scenarioPictures.pictureOf(frame);
    } else {
      if (!answerFrames) {
        await scenarioFrames.close();
        answerFrames = await framesOf(answerTrack);
        cursors.push(answerFrames);
      }
      const frame = await answerFrames.frameAt(at.answerTimeS);
      last.scenario = parked ?? null;
      last.answer = (await answerPictures.pictureOf(frame)) ?? waitingAnswer;
    }
    combiner.compose(last.scenario, last.answer);
    await encoding.addPicture(combiner.output, index);
    scope.postMessage({ type: 'progress', fraction: (index + 1) / plan.frameCount });
  }
  return last;
}

/**
 * The last picture as PNG, drawn once more with the canvas rules from what it was made of, so
 * that the poster keeps the full colour detail the video's 4:2:0 pictures do not have.
 */
async function posterOf(last: LastPictures, inset: InsetRect): Promise<Blob | null> {
  const canvas = new OffscreenCanvas(CANVAS_WIDTH, CANVAS_HEIGHT);
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  const scenario = last.scenario && frameOf(last.scenario, 0, 0);
  const answer = last.answer && frameOf(last.answer, 0, 0);
  try {
    drawCombinedPicture(ctx, scenario, answer, inset);
  } finally {
    scenario?.close();
    answer?.close();
  }
  return canvas.convertToBlob({ type: 'image/png' }).catch(() => null);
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
    const combiner = new YuvCombiner(inset, drawInsetMasks(inset));
    encoding = new Encoding(job.sound, job.plan.frameCount / OUTPUT_FRAME_RATE);
    await encoding.start();
    const last = await composeAll(
      { plan: job.plan, scenarioTrack, answerTrack },
      combiner,
      encoding,
      cursors,
    );
    await Promise.all(cursors.map((cursor) => cursor.close()));
    // The poster is drawn while the encoders empty their queues and the file is finished.
    const [video, poster] = await Promise.all([encoding.finish(), posterOf(last, inset)]);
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
