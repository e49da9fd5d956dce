// What the page hands the fast composer's worker, and what the worker answers.
import type { CompositionPlan } from './composition-plan';

export type FastJob = {
  scenario: Blob;
  answer: Blob;
  plan: CompositionPlan;
  /** The mixed sound of the whole combined video, one array per channel. */
  sound: { sampleRate: number; channels: Float32Array[] };
};

export type FastWorkerMessage =
  | { type: 'progress'; fraction: number }
  | { type: 'done'; video: ArrayBuffer; poster: Blob | null }
  | { type: 'failed'; message: string };

export const FAST_OUTPUT_TYPE = 'video/webm;codecs=vp8,opus';
export const OUTPUT_SAMPLE_RATE = 48_000;
export const OUTPUT_CHANNELS = 2;

/** The encoder configurations of the fast way; the engine is asked about exactly these. */
export const VIDEO_ENCODER_CONFIG: VideoEncoderConfig = {
  codec: 'vp8',
  width: 1280,
  height: 720,
  bitrate: 2_000_000,
  framerate: 30,
  latencyMode: 'realtime',
};
export const AUDIO_ENCODER_CONFIG: AudioEncoderConfig = {
  codec: 'opus',
  sampleRate: OUTPUT_SAMPLE_RATE,
  numberOfChannels: OUTPUT_CHANNELS,
  bitrate: 128_000,
};
