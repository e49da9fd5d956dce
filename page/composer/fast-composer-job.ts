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
  // A combined video is mostly still (the scenario's pictures, a small moving inset): 1 Mbit/s
  // keeps it sharp, and the window's engine encodes it twice as fast as at 2 Mbit/s.
  bitrate: 1_000_000,
  bitrateMode: 'variable',
  framerate: 30,
  latencyMode: 'realtime',
};
export const AUDIO_ENCODER_CONFIG: AudioEncoderConfig = {
  codec: 'opus',
  sampleRate: OUTPUT_SAMPLE_RATE,
  numberOfChannels: OUTPUT_CHANNELS,
  bitrate: 128_000,
};
