import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { combinedVideoFacts, combinedVideoFormat } from '../combined-video-checks';
import { launchApp, repoRoot, type AppSession } from './harness';

type ProbeResult = {
  scenarioVideoUrl: string;
  way: { way: string; fastFailure: string | null } | null;
  elapsedMs: number;
  videoBase64: string;
  videoType: string;
  videoBytes: number;
  posterType: string | null;
  pixels: number[][];
};

let app: AppSession;
let probeCode: string;

/** Bundles the probe for the window's engine (Chromium 102) as one script. */
async function bundleProbe(): Promise<string> {
  const output = await build({
    configFile: false,
    root: repoRoot,
    logLevel: 'error',
    build: {
      write: false,
      target: 'chrome102',
      minify: false,
      lib: {
        entry: join(repoRoot, 'tests/app/composer-probe.ts'),
        formats: ['iife'],
        name: 'composerWindowProbeBundle',
      },
    },
  });
  const results = Array.isArray(output) ? output : [output];
  for (const result of results) {
    if ('output' in result) return result.output[0].code;
  }
  throw new Error('the probe bundle gave no code');
}

beforeAll(async () => {
  probeCode = await bundleProbe();
  app = await launchApp({
    setup: ({ resourceDir }) => {
      const scenarios = join(resourceDir, 'public/assets/scenarios');
      mkdirSync(scenarios, { recursive: true });
      mkdirSync(join(resourceDir, 'public/assets/scenario-thumbs'), { recursive: true });
      execFileSync('ffmpeg', [
        ...['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=red:s=640x360:r=30:d=2'],
        ...['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=2'],
        ...['-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-g', '30', '-c:a', 'aac'],
        ...['-movflags', '+faststart', join(scenarios, 'level1.mp4')],
      ]);
    },
  });
});

afterAll(async () => {
  await app?.stop();
});

describe('composer in the application window', () => {
  it('composes a scenario loaded through convertFileSrc and keeps the canvas readable', async () => {
    await app.page.evaluate(probeCode);
    const result = (await app.page.evaluate(() =>
      (
        window as unknown as {
          composerWindowProbe: { composeInstalledScenario: () => Promise<unknown> };
        }
      ).composerWindowProbe.composeInstalledScenario(),
    )) as ProbeResult;

    console.log(`window composition: ${result.videoBytes} bytes from ${result.scenarioVideoUrl}`);
    // The installed clip comes through the host's local-file URL mapping, not a file: URL.
    expect(result.scenarioVideoUrl.startsWith('file:')).toBe(false);
    expect(result.videoType).toBe('video/webm;codecs=vp8,opus');
    expect(result.videoBytes).toBeGreaterThan(0);
    // A tainted canvas would give no poster at all.
    expect(result.posterType).toBe('image/png');
    const [scenario, inset] = result.pixels;
    expect(scenario[0]).toBeGreaterThan(200);
    expect(scenario[1]).toBeLessThan(60);
    expect(inset[1]).toBeGreaterThan(200);
    expect(inset[0]).toBeLessThan(60);

    // The window's engine composes without playback, and the file is whole and plays cleanly.
    expect(result.way).toEqual({ way: 'fast', fastFailure: null });
    const dir = mkdtempSync(join(tmpdir(), 'ombrevo-window-composer-'));
    try {
      const file = join(dir, 'combined.webm');
      writeFileSync(file, Buffer.from(result.videoBase64, 'base64'));
      const facts = combinedVideoFacts(file);
      console.log(`window composition: ${facts.durationS} s in ${result.elapsedMs.toFixed(0)} ms`);
      expect(facts).toMatchObject(combinedVideoFormat);
      // 1.95 s of scenario and the answer as recorded (up to 2 s); every frame, 30 per second.
      expect(facts.durationS).toBeGreaterThan(2.9);
      expect(facts.durationS).toBeLessThan(4.5);
      expect(Math.abs(facts.durationS - facts.videoEndS)).toBeLessThanOrEqual(1 / 30 + 1e-3);
      expect(facts.videoFrames).toBe(Math.round(facts.videoEndS * 30));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
