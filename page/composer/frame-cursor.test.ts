import { describe, expect, it } from 'vitest';
import { FrameCursor } from './frame-cursor';

type Frame = { timestamp: number; closed: boolean; close(): void };

function frames(timestamps: number[]): {
  all: Frame[];
  stream: AsyncGenerator<Frame>;
  pulled: () => number;
} {
  const all = timestamps.map((timestamp) => ({
    timestamp,
    closed: false,
    close() {
      this.closed = true;
    },
  }));
  let pulled = 0;
  async function* stream() {
    for (const frame of all) {
      pulled += 1;
      yield frame;
    }
  }
  return { all, stream: stream(), pulled: () => pulled };
}

describe('FrameCursor', () => {
  it('shows the last frame that starts at or before each time, and the first before it', async () => {
    const { all, stream } = frames([0.02, 0.06, 0.1, 0.14]);
    const cursor = new FrameCursor(stream);
    const shown: number[] = [];
    for (const time of [0, 0.02, 0.05, 0.06 - 1e-5, 0.11, 0.2, 0.3]) {
      shown.push((await cursor.frameAt(time))!.timestamp);
    }
    // A time a hair before a frame's timestamp counts as that frame (rounding of both clocks).
    expect(shown).toEqual([0.02, 0.02, 0.02, 0.06, 0.1, 0.14, 0.14]);
    expect(all.map((frame) => frame.closed)).toEqual([true, true, true, false]);
    await cursor.close();
    expect(all.every((frame) => frame.closed)).toBe(true);
  });

  it('closes every frame it passes over and holds at most two', async () => {
    const { all, stream, pulled } = frames(Array.from({ length: 300 }, (_, i) => i / 30));
    const cursor = new FrameCursor(stream);
    await cursor.frameAt(5);
    expect(pulled()).toBe(152);
    const open = all.slice(0, pulled()).filter((frame) => !frame.closed);
    expect(open.map((frame) => frame.timestamp)).toEqual([150 / 30, 151 / 30]);
    await cursor.close();
    // Closing ends the stream: nothing more is decoded, and nothing pulled stays open.
    expect(pulled()).toBe(152);
    expect(all.slice(0, pulled()).filter((frame) => !frame.closed)).toEqual([]);
  });

  it('gives none for an empty stream', async () => {
    const cursor = new FrameCursor(frames([]).stream);
    expect(await cursor.frameAt(1)).toBeNull();
  });
});
