// @vitest-environment node
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { composeFast } from './fast-composer';
import { unexpectedRecordingFormat } from './recorded-format';
import { makeSeekableWebm } from './webm-fixup';

// Half a second each, made with ffmpeg: what Chromium records by default here (VP8 and Opus in
// WebM) and what it records on Windows with a hardware H.264 encoder (Matroska, H.264 and Opus).
const fixture = (name: string, type: string) =>
  new Blob([readFileSync(`page/composer/fixtures/${name}`)], { type });
const webm = () => fixture('answer-vp8.webm', 'video/webm;codecs=vp8,opus');
const matroska = () => fixture('answer-h264.mkv', 'video/x-matroska;codecs=avc1,opus');

describe('unexpectedRecordingFormat', () => {
  it.each<[string, () => Blob, string | null]>([
    ['WebM with VP8 and Opus', webm, null],
    ['Matroska with H.264 and Opus', matroska, 'Matroska with avc and opus'],
    [
      'not a media file',
      () => new Blob(['not a video'], { type: 'video/webm' }),
      'a file that could not be read',
    ],
  ])('%s', async (_name, recording, problem) => {
    expect(await unexpectedRecordingFormat(recording())).toBe(problem);
  });
});

describe('makeSeekableWebm', () => {
  it('gives a recording of another container back unchanged, never a rewritten file', async () => {
    const recording = matroska();
    expect(await makeSeekableWebm(recording)).toBe(recording);
  });
});

describe('composeFast', () => {
  it('refuses an answer of another container before it starts, so the real-time way takes it', async () => {
    const progress: number[] = [];
    await expect(
      composeFast({ scenarioVideoUrl: 'missing.mp4', responseBlob: matroska() }, (fraction) =>
        progress.push(fraction),
      ),
    ).rejects.toThrow(
      'The answer is Matroska with avc and opus, which the fast way does not read.',
    );
    expect(progress).toEqual([]);
  });
});
