import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { composeCombinedVideo } from './compose-combined-video';
import { composeFast } from './fast-composer';
import { composeRealTime } from './realtime-composer';
import { makeSeekableWebm } from './webm-fixup';

vi.mock('./fast-composer', async (original) => ({
  ...(await original<typeof import('./fast-composer')>()),
  composeFast: vi.fn(),
}));
vi.mock('./realtime-composer', () => ({ composeRealTime: vi.fn() }));
// The fix-up marks what it rewrote, so a test sees that the fallback's result went through it.
vi.mock('./webm-fixup', () => ({
  makeSeekableWebm: vi.fn(async (blob: Blob) => new Blob([blob], { type: `${blob.type};fixed` })),
}));

const fastResult = { videoBlob: new Blob(['fast'], { type: 'video/webm' }), posterBlob: null };
const realTimeResult = { videoBlob: new Blob(['slow'], { type: 'video/webm' }), posterBlob: null };
const input = {
  scenarioVideoUrl: 'http://media/level7.mp4',
  responseBlob: new Blob(['answer'], { type: 'video/webm' }),
};

type Support = { video: unknown; audio: unknown };

/** An engine with every global the fast way needs, whose encoders answer `support`. */
function stubWebCodecs(support: Support) {
  const codec = () => function Codec() {};
  for (const name of ['VideoDecoder', 'VideoFrame', 'AudioData', 'OffscreenCanvas']) {
    vi.stubGlobal(name, codec());
  }
  vi.stubGlobal('OfflineAudioContext', codec());
  vi.stubGlobal('Worker', codec());
  const answer = (value: unknown) =>
    value instanceof Error ? Promise.reject(value) : Promise.resolve({ supported: value });
  vi.stubGlobal(
    'VideoEncoder',
    Object.assign(codec(), { isConfigSupported: () => answer(support.video) }),
  );
  vi.stubGlobal(
    'AudioEncoder',
    Object.assign(codec(), { isConfigSupported: () => answer(support.audio) }),
  );
}

beforeEach(() => {
  vi.mocked(composeFast).mockReset().mockResolvedValue(fastResult);
  vi.mocked(composeRealTime).mockReset().mockResolvedValue(realTimeResult);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('composeCombinedVideo chooses its way', () => {
  it('composes the fast way when the engine accepts both encoders', async () => {
    stubWebCodecs({ video: true, audio: true });
    const onWay = vi.fn();
    const result = await composeCombinedVideo(input, { onWay });
    expect(result).toBe(fastResult);
    expect(composeFast).toHaveBeenCalledWith(input, expect.any(Function));
    expect(composeRealTime).not.toHaveBeenCalled();
    expect(onWay).toHaveBeenCalledWith('fast', null);
  });

  it.each<[string, Support | null]>([
    ['the engine has no WebCodecs', null],
    ['the VP8 encoder configuration is not supported', { video: false, audio: true }],
    ['the Opus encoder configuration is not supported', { video: true, audio: false }],
    ['asking about a configuration fails', { video: new TypeError('bad config'), audio: true }],
  ])('falls back to real time when %s', async (_case, support) => {
    if (support) stubWebCodecs(support);
    const onWay = vi.fn();
    const result = await composeCombinedVideo(input, { onWay });
    expect(composeFast).not.toHaveBeenCalled();
    expect(composeRealTime).toHaveBeenCalledTimes(1);
    expect(result.videoBlob.type).toBe('video/webm;fixed');
    expect(onWay).toHaveBeenCalledWith('real-time', 'not supported by this engine');
  });

  it('keeps the answer and composes once in real time when the fast way fails part-way', async () => {
    stubWebCodecs({ video: true, audio: true });
    vi.mocked(composeFast).mockImplementation(async (_input, onProgress) => {
      onProgress(0.6);
      throw new Error('The fast composition stalled.');
    });
    const progress: number[] = [];
    const onWay = vi.fn();
    const result = await composeCombinedVideo(input, {
      onWay,
      onProgress: (fraction) => progress.push(fraction),
    });
    expect(composeRealTime).toHaveBeenCalledTimes(1);
    expect(vi.mocked(composeRealTime).mock.calls[0][0].responseBlob).toBe(input.responseBlob);
    expect(result.videoBlob.type).toBe('video/webm;fixed');
    expect(makeSeekableWebm).toHaveBeenCalledWith(realTimeResult.videoBlob);
    // The bar starts again for the real-time way rather than jumping back later.
    expect(progress).toEqual([0.6, 0]);
    expect(onWay).toHaveBeenCalledTimes(1);
    expect(onWay).toHaveBeenCalledWith('real-time', 'The fast composition stalled.');
  });

  it('leaves the end of the bar to the fix-up after the real-time way', async () => {
    const seen: Array<number | 'fix-up'> = [];
    vi.mocked(composeRealTime).mockImplementation(async (_input, onProgress) => {
      onProgress(0.5);
      onProgress(1);
      return realTimeResult;
    });
    vi.mocked(makeSeekableWebm).mockImplementationOnce(async (blob) => {
      seen.push('fix-up');
      return blob;
    });
    await composeCombinedVideo(input, {
      fastWay: false,
      onProgress: (fraction) => seen.push(fraction),
    });
    const [half, whole, last] = seen as [number, number, string];
    expect(last).toBe('fix-up');
    expect(half).toBeCloseTo(whole / 2);
    // Short of the end while the file is being fixed up, but not far.
    expect(whole).toBeLessThan(1);
    expect(whole).toBeGreaterThan(0.97);
  });

  it("fails with the real-time way's own message when that fails too", async () => {
    stubWebCodecs({ video: true, audio: true });
    vi.mocked(composeFast).mockRejectedValue(new Error('decoder error'));
    vi.mocked(composeRealTime).mockRejectedValue(
      new Error('Could not read the local response video.'),
    );
    await expect(composeCombinedVideo(input)).rejects.toThrow(
      'Could not read the local response video.',
    );
    expect(composeRealTime).toHaveBeenCalledTimes(1);
  });
});
