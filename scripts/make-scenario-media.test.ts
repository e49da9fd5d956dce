// @vitest-environment node
// The demo media keep their text out of the area that the combined video's answer inset covers:
// the right 30% of the picture plus the inset's margins, in the lower half.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const root = resolve(import.meta.dirname, '..');
// Longest title (93), longest prompt (16), the longest speaker and setting line (37).
const scenarios = [93, 16, 37];
let outDir = '';

beforeAll(() => {
  outDir = mkdtempSync(join(tmpdir(), 'scenario-media-'));
  execFileSync(
    'node',
    ['scripts/make-scenario-media.mjs', '--out', outDir, '--only', scenarios.join(',')],
    { cwd: root, stdio: 'ignore' },
  );
}, 120_000);

afterAll(() => {
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

/** RGB bytes of one picture (the last frame of a video), at its own size. */
function pixels(file: string, width: number, height: number, lastFrame: boolean): Buffer {
  const seek = lastFrame ? ['-sseof', '-0.1'] : [];
  const rgb = execFileSync(
    'ffmpeg',
    [
      ...['-hide_banner', '-loglevel', 'error', ...seek, '-i', file],
      ...['-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    ],
    { maxBuffer: 16 << 20 },
  );
  expect(rgb.length).toBe(width * height * 3);
  return rgb;
}

/** The largest difference of any channel from the background, inside the inset's area. */
function deviationInInsetArea(rgb: Buffer, width: number, height: number): number {
  const margin = Math.round((24 / 1280) * width);
  const left = Math.floor(width * 0.7) - 2 * margin;
  const top = Math.floor(height / 2);
  const at = (x: number, y: number) => (y * width + x) * 3;
  const background = [0, 1, 2].map((c) => rgb[at(width - 1, height - 1) + c]);
  let worst = 0;
  for (let y = top; y < height; y++) {
    for (let x = left; x < width; x++) {
      for (let c = 0; c < 3; c++) {
        worst = Math.max(worst, Math.abs(rgb[at(x, y) + c] - background[c]));
      }
    }
  }
  return worst;
}

describe.each(scenarios)('scenario %i', (id) => {
  it.each([
    ['video', `scenarios/level${id}.mp4`, 1280, 720, true],
    ['thumbnail', `scenario-thumbs/level${id}.png`, 640, 400, false],
  ] as const)(
    '%s has no text where the inset goes',
    (_kind, file, width, height, last) => {
      const rgb = pixels(join(outDir, file), width, height, last);
      // Video compression bends a flat colour by a few steps; white text differs by far more.
      expect(deviationInInsetArea(rgb, width, height)).toBeLessThan(12);
    },
    30_000,
  );
});
