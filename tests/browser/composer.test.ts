import { execFileSync, spawnSync } from 'node:child_process';
import { createReadStream, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import type { ViteDevServer } from 'vite';
import { combinedVideoFacts, combinedVideoFormat } from '../combined-video-checks';
import { launchChromium, startPageServer } from './browser-harness';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

// A 2 s scenario: blue, then red for its last half second, with a tone. The fake camera shows
// solid green, so each colour in the poster says which picture it came from.
const RED: number[] = [255, 0, 0];
const GREEN: number[] = [0, 255, 0];
const WHITE: number[] = [255, 255, 255];

let workDir: string;
let mediaServer: Server;
let mediaOrigin: string;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;

function ffmpeg(...args: string[]): void {
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args], { stdio: 'inherit' });
}

function makeMedia(dir: string): void {
  ffmpeg(
    ...['-f', 'lavfi', '-i', 'color=c=blue:s=640x360:r=30:d=1.5'],
    ...['-f', 'lavfi', '-i', 'color=c=red:s=640x360:r=30:d=0.5'],
    ...['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=2'],
    ...['-filter_complex', '[0:v][1:v]concat=n=2:v=1:a=0[v]', '-map', '[v]', '-map', '2:a'],
    ...['-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-movflags', '+faststart'],
    join(dir, 'scenario.mp4'),
  );
  ffmpeg(
    '-f',
    'lavfi',
    '-i',
    'color=c=0x00ff00:s=640x480:r=30:d=1',
    '-pix_fmt',
    'yuv420p',
    join(dir, 'camera.y4m'),
  );
  ffmpeg(
    '-f',
    'lavfi',
    '-i',
    'sine=frequency=660:sample_rate=48000:duration=3',
    join(dir, 'microphone.wav'),
  );
}

/**
 * Serves the media folder to another origin, with CORS and byte ranges as media elements need.
 * A request with the query "?no-cors" gets no CORS header, as from a server that does not share.
 */
function serveMedia(dir: string): Promise<Server> {
  const types: Record<string, string> = { '.mp4': 'video/mp4', '.webm': 'video/webm' };
  const server = createServer((request, response) => {
    const url = new URL(request.url!, 'http://x');
    if (url.search !== '?no-cors') response.setHeader('Access-Control-Allow-Origin', '*');
    const file = join(dir, decodeURIComponent(url.pathname));
    let size: number;
    try {
      size = statSync(file).size;
    } catch {
      response.writeHead(404).end();
      return;
    }
    const range = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range ?? '');
    const start = range ? Number(range[1]) : 0;
    const end = range && range[2] ? Number(range[2]) : size - 1;
    response.writeHead(range ? 206 : 200, {
      'Content-Type': types[extname(file)] ?? 'application/octet-stream',
      'Accept-Ranges': 'bytes',
      'Content-Length': end - start + 1,
      ...(range ? { 'Content-Range': `bytes ${start}-${end}/${size}` } : {}),
    });
    createReadStream(file, { start, end }).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/**
 * The picture a player shows at `seconds` (the last with 'last') of a video, or a PNG, as raw
 * RGB bytes. A canvas recording holds no new frame while the picture stays still, so this is
 * the last frame that starts by then, not the next one after it.
 */
function rgbFrame(file: string, seconds: number | 'last'): Buffer {
  const still = join(workDir, 'frame.png');
  if (!file.endsWith('.png')) {
    const select = seconds === 'last' ? [] : ['-vf', `select='lte(t\\,${seconds})'`];
    execFileSync('ffmpeg', [
      ...['-v', 'error', '-y', '-i', file, ...select, '-fps_mode', 'passthrough'],
      ...['-update', '1', still],
    ]);
  }
  return execFileSync(
    'ffmpeg',
    [
      ...['-v', 'error', '-i', file.endsWith('.png') ? file : still],
      ...['-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-s', '1280x720', '-'],
    ],
    { maxBuffer: 16 * 1024 * 1024 },
  );
}

function meanDifference(a: Buffer, b: Buffer): number {
  let sum = 0;
  for (let i = 0; i < a.length; i += 1) sum += Math.abs(a[i] - b[i]);
  return sum / a.length;
}

function pixelOf(frame: Buffer, x: number, y: number): number[] {
  const at = 3 * (y * 1280 + x);
  return [frame[at], frame[at + 1], frame[at + 2]];
}

/** Mean loudness (dBFS) of a file's sound between two times. */
function loudness(file: string, fromS: number, toS: number): number {
  const result = spawnSync(
    'ffmpeg',
    ['-v', 'info', '-ss', String(fromS), '-to', String(toS), '-i', file, '-vn'].concat([
      ...['-af', 'volumedetect', '-f', 'null', '-'],
    ]),
    { encoding: 'utf8' },
  );
  return Number(/mean_volume: (-?[\d.]+) dB/.exec(result.stderr)?.[1] ?? Number.NaN);
}

function colourNear(pixel: number[], expected: number[], tolerance = 48): boolean {
  return expected.every((value, i) => Math.abs(pixel[i] - value) <= tolerance);
}

beforeAll(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'ombrevo-composer-'));
  makeMedia(workDir);
  mediaServer = await serveMedia(workDir);
  mediaOrigin = `http://127.0.0.1:${(mediaServer.address() as AddressInfo).port}`;
  let pageUrl: string;
  ({ vite, url: pageUrl } = await startPageServer());
  browser = await launchChromium([
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
    '--autoplay-policy=no-user-gesture-required',
    `--use-file-for-fake-video-capture=${join(workDir, 'camera.y4m')}`,
    `--use-file-for-fake-audio-capture=${join(workDir, 'microphone.wav')}`,
  ]);
  page = await browser.newPage();
  await page.goto(new URL('tests/browser/composer-page.html', pageUrl).href);
  await page.waitForFunction(() => window.composerProbes !== undefined);
});

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await new Promise((resolve) => mediaServer?.close(resolve));
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

describe('composeCombinedVideo in Chromium', () => {
  it('leaves an answer in Matroska with H.264 to the real-time way: a whole WebM, or a clean failure', async () => {
    // What Chromium records by default where a hardware H.264 encoder exists.
    ffmpeg(
      ...['-f', 'lavfi', '-i', 'color=c=0x00ff00:s=640x480:r=30:d=1.5'],
      ...['-f', 'lavfi', '-i', 'sine=frequency=660:sample_rate=48000:duration=1.5'],
      ...['-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'libopus'],
      join(workDir, 'answer.mkv'),
    );
    const result = await page.evaluate(
      ({ scenario, answer }) =>
        window.composerProbes!.composeWithAnswerFile(
          scenario,
          answer,
          'video/x-matroska;codecs=avc1,opus',
        ),
      { scenario: `${mediaOrigin}/scenario.mp4`, answer: `${mediaOrigin}/answer.mkv` },
    );
    // Never the fast way, which reads only the recorder's WebM.
    expect(result.way?.way ?? 'real-time').toBe('real-time');
    if (result.failure !== null) {
      expect(result.videoBase64).toBeNull();
      return;
    }
    expect(result.way?.fastFailure ?? '').toContain('Matroska');
    const file = join(workDir, 'combined-from-matroska.webm');
    writeFileSync(file, Buffer.from(result.videoBase64!, 'base64'));
    expect(combinedVideoFacts(file)).toMatchObject(combinedVideoFormat);
  });

  it('combines a 2 s scenario and a 2 s camera answer into one WebM with sound and a poster', async () => {
    // Inset for a 640x480 answer: 384x288 at (872, 408).
    const points: Array<[number, number]> = [
      [200, 200], // scenario area
      [1064, 552], // inset centre
      [872, 552], // left border
      [1064, 696], // bottom border
      [875, 411], // inside the square border, outside the rounded corner
      [1250, 700], // bottom right corner of the inset
    ];
    const result = await page.evaluate(
      ({ url, points }) => window.composerProbes!.composeWithCameraAnswer(url, 2000, points),
      { url: `${mediaOrigin}/scenario.mp4`, points },
    );

    expect(result.videoType).toBe('video/webm;codecs=vp8,opus');
    expect(result.poster).not.toBeNull();
    const poster = result.poster!;
    expect(poster).toMatchObject({ type: 'image/png', width: 1280, height: 720 });
    const [scenario, inset, leftBorder, bottomBorder, corner, insetCorner] = poster.pixels;
    expect(colourNear(scenario, RED), `scenario ${scenario}`).toBe(true);
    expect(colourNear(inset, GREEN), `inset ${inset}`).toBe(true);
    expect(colourNear(leftBorder, WHITE, 24), `left border ${leftBorder}`).toBe(true);
    expect(colourNear(bottomBorder, WHITE, 24), `bottom border ${bottomBorder}`).toBe(true);
    // The picture behind the inset shows in the corner between rounded picture and square border.
    expect(colourNear(corner, RED), `corner ${corner}`).toBe(true);
    expect(colourNear(insetCorner, RED), `inset corner ${insetCorner}`).toBe(true);

    expect(typeof result.captured === 'string' ? result.captured : result.captured.width).toBe(
      1280,
    );

    const file = join(workDir, 'combined.webm');
    writeFileSync(file, Buffer.from(result.videoBase64, 'base64'));
    const streams = JSON.parse(
      execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', file]).toString(),
    ).streams as Array<{ codec_type: string; codec_name: string; width?: number; height?: number }>;
    expect(streams.map((s) => `${s.codec_type}:${s.codec_name}`).sort()).toEqual([
      'audio:opus',
      'video:vp8',
    ]);
    expect(streams.find((s) => s.codec_type === 'video')).toMatchObject({
      width: 1280,
      height: 720,
    });

    // Decoding the whole file without an error proves it plays; its length is the last packet's
    // time over both streams, as a player shows it (under load the recorder may drop frames).
    execFileSync('ffmpeg', ['-v', 'error', '-xerror', '-i', file, '-f', 'null', '-']);
    const packetTimes = execFileSync('ffprobe', [
      ...['-v', 'error', '-show_entries', 'packet=pts_time', '-of', 'csv=p=0', file],
    ])
      .toString()
      .split('\n')
      .map((line) => Number.parseFloat(line))
      .filter(Number.isFinite);
    const seconds = Math.max(...packetTimes);
    // The file is whole: its header knows the length (MediaRecorder alone writes none) and it
    // carries cues, so a player seeks at once.
    const format = JSON.parse(
      execFileSync('ffprobe', ['-v', 'error', '-show_format', '-of', 'json', file]).toString(),
    ).format as { duration?: string };
    expect(Math.abs(Number(format.duration) - seconds), `duration ${format.duration}`).toBeLessThan(
      0.1,
    );
    const bytes = Buffer.from(result.videoBase64, 'base64');
    expect(bytes.includes(Buffer.from([0x1c, 0x53, 0xbb, 0x6b])), 'Cues element').toBe(true);
    console.log(
      `combined video: ${seconds.toFixed(2)} s, composed in ${result.elapsedMs.toFixed(0)} ms`,
      result.way,
    );
    expect(seconds).toBeGreaterThan(3.4);
    expect(seconds).toBeLessThan(4.8);
  });

  it('composes the same video both ways: pictures, inset, length, sound and poster', async () => {
    const [fast, realTime] = await page.evaluate(
      (url) => window.composerProbes!.composeBothWays(url, 2000),
      `${mediaOrigin}/scenario.mp4`,
    );
    expect([fast.way, realTime.way]).toEqual(['fast', 'real-time']);
    const files = { fast: join(workDir, 'fast.webm'), realTime: join(workDir, 'real-time.webm') };
    writeFileSync(files.fast, Buffer.from(fast.videoBase64, 'base64'));
    writeFileSync(files.realTime, Buffer.from(realTime.videoBase64, 'base64'));
    const facts = {
      fast: combinedVideoFacts(files.fast),
      realTime: combinedVideoFacts(files.realTime),
    };
    for (const fact of Object.values(facts)) {
      expect(fact).toMatchObject(combinedVideoFormat);
    }
    // The fast way writes every frame, 30 per second, and its header knows the length.
    expect(facts.fast.videoFrames).toBe(Math.round(facts.fast.videoEndS * 30));
    expect(Math.abs(facts.fast.durationS - facts.fast.videoEndS)).toBeLessThanOrEqual(
      1 / 30 + 1e-3,
    );
    console.log(
      `durations: fast ${facts.fast.durationS} s, real-time ${facts.realTime.durationS} s`,
    );
    // The real-time recorder starts before playback and stops after it, later on a loaded
    // machine: its video is longer by that much.
    const longerS = facts.realTime.durationS - facts.fast.durationS;
    expect(longerS).toBeGreaterThanOrEqual(-1 / 30);
    expect(longerS).toBeLessThan(1);

    // Mid-scenario (blue), mid-answer and last (red background, green inset): the same pictures.
    const answerMiddleS = (1.95 + facts.fast.durationS) / 2;
    for (const seconds of [0.75, answerMiddleS, 'last' as const]) {
      const [a, b] = [rgbFrame(files.fast, seconds), rgbFrame(files.realTime, seconds)];
      expect([a.length, b.length], `frame sizes at ${seconds}`).toEqual([2764800, 2764800]);
      expect(meanDifference(a, b), `frame at ${seconds}`).toBeLessThan(6);
      for (const frame of [a, b]) {
        // Inset centre, just inside and just outside its left edge, the scenario beside it.
        expect(colourNear(pixelOf(frame, 1064, 552), GREEN), `inset at ${seconds}`).toBe(true);
        expect(colourNear(pixelOf(frame, 880, 552), GREEN)).toBe(true);
        expect(colourNear(pixelOf(frame, 864, 552), GREEN)).toBe(false);
        expect(colourNear(pixelOf(frame, 200, 200), seconds === 0.75 ? [0, 0, 255] : RED)).toBe(
          true,
        );
      }
    }

    // The sound of each phase follows the gains: the scenario's tone at 0.9 (its source at
    // 1/8 of full scale: -21.1 dBFS, less 0.9 dB), then the answer at 1.3 alone, alike both
    // ways. The answer phase is measured whole, to each file's end: the camera's sound changes
    // over time, and the real-time way starts it a moment later.
    const levels = (['fast', 'realTime'] as const).map((way) => [
      loudness(files[way], 0.3, 1.7),
      loudness(files[way], 2.0, facts[way].durationS),
    ]);
    console.log(`loudness (scenario, answer): ${JSON.stringify(levels)}`);
    expect(levels[0][0]).toBeGreaterThan(-23.5);
    expect(levels[0][0]).toBeLessThan(-20.5);
    expect(Math.abs(levels[0][0] - levels[1][0])).toBeLessThan(1);
    expect(Math.abs(levels[0][1] - levels[1][1])).toBeLessThan(2);

    // The poster is the last picture.
    const posterFile = join(workDir, 'fast-poster.png');
    writeFileSync(posterFile, Buffer.from(fast.posterBase64!, 'base64'));
    expect(meanDifference(rgbFrame(posterFile, 0), rgbFrame(files.fast, 'last'))).toBeLessThan(4);
  }, 180_000);

  it.each([
    [
      'a scenario URL that fails to load',
      'missing.mp4',
      null,
      'Could not load the bundled scenario video.',
    ],
    [
      'an unreadable answer',
      'scenario.mp4',
      'not a video at all',
      'Could not read the local response video.',
    ],
  ])('fails for %s', async (_name, scenarioFile, answerBytes, message) => {
    const failure = await page.evaluate(
      ({ url, bytes }) => window.composerProbes!.composeFailure(url, bytes),
      { url: `${mediaOrigin}/${scenarioFile}`, bytes: answerBytes },
    );
    expect(failure).toBe(message);
  });

  it('fails when the canvas gives no drawing context', async () => {
    const failure = await page.evaluate(
      (url) => window.composerProbes!.composeWithoutDrawingContext(url),
      `${mediaOrigin}/scenario.mp4`,
    );
    expect(failure).toBe('Could not initialize the local video composer.');
  });

  it('captures a poster from another origin that shares it, and fails one it cannot load', async () => {
    const [missing, sharing, notSharing] = await page.evaluate(
      (urls) => Promise.all(urls.map((url) => window.composerProbes!.posterFailure(url))),
      [
        `${mediaOrigin}/missing.webm`,
        `${mediaOrigin}/scenario.mp4`,
        `${mediaOrigin}/scenario.mp4?no-cors`,
      ],
    );
    expect(missing).toBe('Could not load the combined video poster frame.');
    // Saved videos come through the host's file URL, another origin that allows CORS.
    expect(sharing).toBe('no failure');
    expect(notSharing).toBe('Could not load the combined video poster frame.');
  });
});
