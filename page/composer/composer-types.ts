// What both ways of composing take and give, and the sound levels they share.

export const SCENARIO_GAIN = 0.9;
export const ANSWER_GAIN = 1.3;

export type ComposerInput = {
  scenarioVideoUrl: string;
  responseBlob: Blob;
};

export type ComposerOutput = {
  videoBlob: Blob;
  posterBlob: Blob | null;
};

export type ComposerWay = 'fast' | 'real-time';

export type ComposerOptions = {
  /** Called with how far along the composition is, from 0 to 1. */
  onProgress?: (fraction: number) => void;
  /**
   * Called once with the way that made the result; for the real-time way also with why the
   * fast way was left (not supported, or its failure).
   */
  onWay?: (way: ComposerWay, fastFailure: string | null) => void;
  /** Try the fast way (WebCodecs) first, where the engine has it; true unless set to false. */
  fastWay?: boolean;
};
