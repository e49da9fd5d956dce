import { afterEach, describe, expect, it, vi } from 'vitest';
import { DecodedFrames, type EncodedVideoInput } from './decoded-frames';

type FakeFrame = { timestamp: number; close: () => void; closed: boolean };

/** A decoder that reorders as H.264 with B-frames does: it holds `depth` pictures back. */
class ReorderingDecoder {
  static last: ReorderingDecoder | null = null;
  static depth = 2;
  static failAt: number | null = null;
  state = 'unconfigured';
  decodeQueueSize = 0;
  held: FakeFrame[] = [];
  frames: FakeFrame[] = [];
  maxHeld = 0;

  constructor(
    private readonly init: { output: (f: FakeFrame) => void; error: (e: Error) => void },
  ) {
    ReorderingDecoder.last = this;
  }

  configure() {
    this.state = 'configured';
  }

  decode(chunk: { timestamp: number }) {
    if (chunk.timestamp === ReorderingDecoder.failAt) {
      setTimeout(() => this.init.error(new Error('bad packet')));
      return;
    }
    const frame: FakeFrame = { timestamp: chunk.timestamp, closed: false, close: () => {} };
    frame.close = () => (frame.closed = true);
    this.frames.push(frame);
    this.held.push(frame);
    this.held.sort((a, b) => a.timestamp - b.timestamp);
    this.maxHeld = Math.max(this.maxHeld, this.held.length);
    if (this.held.length > ReorderingDecoder.depth) this.emit(this.held.shift()!);
  }

  async flush() {
    this.held.splice(0).forEach((frame) => this.emit(frame));
    await new Promise((resolve) => setTimeout(resolve));
  }

  close() {
    this.state = 'closed';
  }

  private emit(frame: FakeFrame) {
    setTimeout(() => this.init.output(frame));
  }
}

// Decode order of I P B B P B B ..., as presentation times in frames of 1/30 s.
const DECODE_ORDER = [0, 3, 1, 2, 6, 4, 5, 9, 7, 8];
const US = 1e6 / 30;

function packets(order = DECODE_ORDER) {
  const returned = { value: false };
  async function* generate(): AsyncGenerator<EncodedVideoInput> {
    try {
      for (const index of order)
        yield { toEncodedVideoChunk: () => ({ timestamp: index * US }) as EncodedVideoChunk };
    } finally {
      returned.value = true;
    }
  }
  return { iterator: generate(), returned };
}

afterEach(() => {
  vi.unstubAllGlobals();
  ReorderingDecoder.failAt = null;
});

describe('DecodedFrames', () => {
  it('gives every frame in presentation order, feeding only as far as the decoder needs', async () => {
    vi.stubGlobal('VideoDecoder', ReorderingDecoder);
    const { iterator, returned } = packets();
    const frames = new DecodedFrames({ codec: 'avc1.42001f' }, iterator);
    const times: number[] = [];
    for (let next = await frames.next(); !next.done; next = await frames.next()) {
      times.push(Math.round(next.value.timestamp * 30));
      next.value.close();
    }
    expect(times).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    const decoder = ReorderingDecoder.last!;
    expect(decoder.maxHeld).toBeLessThanOrEqual(ReorderingDecoder.depth + 1);
    expect(decoder.frames.every((frame) => frame.closed)).toBe(true);
    expect(decoder.state).toBe('closed');
    expect(returned.value).toBe(true);
  });

  it('closes the decoder, the frames not handed out and the packets when left early', async () => {
    vi.stubGlobal('VideoDecoder', ReorderingDecoder);
    const { iterator, returned } = packets();
    const frames = new DecodedFrames({ codec: 'vp8' }, iterator);
    const first = await frames.next();
    first.value!.close();
    await new Promise((resolve) => setTimeout(resolve, 20));
    await frames.return();
    const decoder = ReorderingDecoder.last!;
    expect(decoder.state).toBe('closed');
    expect(returned.value).toBe(true);
    // Only what the decoder had given or still held exists, and nothing given is left open.
    expect(
      decoder.frames.filter((frame) => !frame.closed && !decoder.held.includes(frame)),
    ).toEqual([]);
    expect(decoder.frames.length).toBeLessThanOrEqual(5);
  });

  it("fails with the decoder's error", async () => {
    vi.stubGlobal('VideoDecoder', ReorderingDecoder);
    ReorderingDecoder.failAt = 3 * US;
    const frames = new DecodedFrames({ codec: 'vp8' }, packets().iterator);
    await expect(
      (async () => {
        for (let next = await frames.next(); !next.done; next = await frames.next())
          next.value.close();
      })(),
    ).rejects.toThrow('bad packet');
    await frames.return();
  });
});
