import { describe, expect, it, vi } from 'vitest';
import { makeSeekableWebm } from './composer-chunks';

const fixup = vi.hoisted(() => ({ loads: 0 }));
vi.mock('./webm-fixup', () => {
  fixup.loads += 1;
  if (fixup.loads === 1) throw new Error('chunk not reachable');
  return { makeSeekableWebm: (recording: Blob) => Promise.resolve(new Blob([recording, '+cues'])) };
});

describe('the WebM fix-up, loaded on first use', () => {
  it('keeps the recording when its chunk cannot be loaded, and loads it again next time', async () => {
    const recording = new Blob(['answer'], { type: 'video/webm' });
    expect(await makeSeekableWebm(recording)).toBe(recording);
    expect((await makeSeekableWebm(recording)).size).toBe('answer+cues'.length);
  });
});
