import { execFileSync } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { combinedVideoFacts } from '../combined-video-checks';
import { appIdentifier, launchApp, repoRoot, type AppSession, type HostWindow } from './harness';

// The typical road of a saved practice video in the real window: fake camera and microphone,
// the demo scenario media installed beside the build, one application-data folder kept across a
// restart of the application.
const WAIT = 60_000;
const screenshotDir = join(repoRoot, 'test-results/screenshots');
const SCENARIO_TITLE = 'Playground Talk';
const CLIENT = 'Road Test Client';

type StoredState = {
  patients: Array<{ id: string; name: string }>;
  progress: Array<{
    patientId: string;
    levelId: number;
    completed: boolean;
    compositePath: string | null;
    compositePosterPath: string | null;
  }>;
};

let dataHome: string;
const dataDir = () => join(dataHome, appIdentifier);
const readState = (): StoredState =>
  JSON.parse(readFileSync(join(dataDir(), 'desktop-state.json'), 'utf8')) as StoredState;

function start(): Promise<AppSession> {
  return launchApp({ copyExecutable: false, env: { XDG_DATA_HOME: dataHome } });
}

/** Clicks the button whose text is `label`, inside the first element matching `scope`. */
async function click(page: Page, label: string, scope = 'body'): Promise<void> {
  await page.waitForFunction(
    (text, within) =>
      Array.from(document.querySelector(within)?.querySelectorAll('button') ?? []).some(
        (b) => b.textContent?.trim() === text && !b.disabled,
      ),
    { timeout: WAIT },
    label,
    scope,
  );
  await page.evaluate(
    (text, within) => {
      const button = Array.from(document.querySelector(within)!.querySelectorAll('button')).find(
        (b) => b.textContent?.trim() === text && !b.disabled,
      )!;
      button.click();
    },
    label,
    scope,
  );
}

/** Clicks `label` on the scenario card titled `title`. */
async function clickOnCard(page: Page, title: string, label: string): Promise<void> {
  await page.waitForFunction(
    (t) =>
      Array.from(document.querySelectorAll('.scenario-card')).some(
        (card) => card.querySelector('h3')?.textContent === t,
      ),
    { timeout: WAIT },
    title,
  );
  await page.evaluate(
    (t, text) => {
      const card = Array.from(document.querySelectorAll('.scenario-card')).find(
        (c) => c.querySelector('h3')?.textContent === t,
      )!;
      Array.from(card.querySelectorAll('button'))
        .find((b) => b.textContent?.trim() === text)!
        .click();
    },
    title,
    label,
  );
}

async function waitForStatus(page: Page, text: string, timeout = WAIT): Promise<void> {
  await page.waitForFunction(
    (expected) =>
      document.querySelector('.detail-screen-active [role="status"]')?.textContent === expected,
    { timeout },
    text,
  );
}

async function shoot(page: Page, name: string): Promise<void> {
  await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
}

function probeStreams(file: string) {
  return JSON.parse(
    execFileSync('ffprobe', [
      ...['-v', 'error', '-show_streams', '-show_format', '-of', 'json', file],
    ]).toString(),
  ) as {
    streams: Array<{ codec_type: string; codec_name: string; width?: number; height?: number }>;
    format: { duration?: string };
  };
}

/** The media's length as a player shows it: the last packet time over all streams. */
function lastPacketSeconds(file: string): number {
  const times = execFileSync('ffprobe', [
    ...['-v', 'error', '-show_entries', 'packet=pts_time', '-of', 'csv=p=0', file],
  ])
    .toString()
    .split('\n')
    .map((line) => Number.parseFloat(line))
    .filter(Number.isFinite);
  return Math.max(...times);
}

async function createAndOpenClient(page: Page, name: string): Promise<void> {
  await page.waitForSelector('input[placeholder="Client name"]', { timeout: WAIT });
  await page.type('input[placeholder="Client name"]', name);
  await click(page, 'Create client');
  await page.waitForFunction(
    (n) =>
      Array.from(document.querySelectorAll('.client-list-card strong')).some(
        (s) => s.textContent === n,
      ),
    { timeout: WAIT },
    name,
  );
  await page.evaluate((n) => {
    const card = Array.from(document.querySelectorAll('.client-list-card')).find(
      (c) => c.querySelector('strong')?.textContent === n,
    )!;
    Array.from(card.querySelectorAll('button'))
      .find((b) => b.textContent === 'Open client')!
      .click();
  }, name);
  await page.waitForSelector('.workspace-topbar', { timeout: WAIT });
}

/** True once the save celebration's animations have run for a second (for its screenshot). */
function celebratedForOneSecond(): boolean {
  const layer = document.querySelector('.save-celebration');
  const animations = layer?.getAnimations({ subtree: true }) ?? [];
  return animations.length > 0 && animations.every((a) => Number(a.currentTime) >= 1000);
}

/**
 * Records an answer of about 2 s and combines it. Resolves with the longest the answer can be:
 * the time from the recording status to the recorded status, as this test saw it.
 */
async function recordAndCombine(page: Page, client: string, fromLibrary = true): Promise<number> {
  if (fromLibrary) await clickOnCard(page, SCENARIO_TITLE, 'Open');
  await click(page, 'Ready to record', '.detail-screen-active');
  await waitForStatus(
    page,
    `Camera is ready for ${client}. Start recording when the person is in frame.`,
  );
  await click(page, 'Start recording', '.detail-screen-active');
  await waitForStatus(page, `Recording a local response for ${client}...`);
  const recordingSeen = Date.now();
  // Two seconds of answer, as the recording's own clock beside the status line shows them.
  await page.waitForFunction(
    () =>
      document.querySelector('.detail-screen-active .recording-indicator-time')?.textContent ===
      '0:02',
    { timeout: WAIT },
  );
  await click(page, 'Stop recording', '.detail-screen-active');
  await waitForStatus(
    page,
    "Recorded a local response for Video 7. Save it to this client's folder when ready.",
  );
  const answerSeconds = (Date.now() - recordingSeen) / 1000;
  await click(page, 'Combine Videos', '.detail-screen-active');
  await waitForStatus(page, "Combined video ready. Save it into the client's folder when ready.");
  return answerSeconds;
}

beforeAll(() => {
  mkdirSync(screenshotDir, { recursive: true });
  dataHome = mkdtempSync(join(tmpdir(), 'ombrevo-road-'));
});

afterAll(() => {
  if (dataHome) rmSync(dataHome, { recursive: true, force: true });
});

describe('the practice road in the real window', () => {
  let clientId: string;
  let videoPath: string;
  let posterPath: string;

  it('records, combines and saves scenario 7 for a new client', async () => {
    const app = await start();
    try {
      const { page } = app;
      await createAndOpenClient(page, CLIENT);
      clientId = readState().patients.find((p) => p.name === CLIENT)!.id;
      const answerSeconds = await recordAndCombine(page, CLIENT);
      await shoot(page, 'app-level-detail-combined');

      await click(page, 'Save Combo', '.detail-screen-active');
      await page.waitForSelector('.save-celebration', { timeout: WAIT });
      await page.waitForFunction(celebratedForOneSecond, { timeout: WAIT });
      await shoot(page, 'app-save-celebration-1s');
      await page.waitForSelector('.save-celebration', { hidden: true, timeout: 10_000 });
      await waitForStatus(page, "Combined video saved to this client's media folder.");
      expect(
        await page.$$eval('.detail-screen-active .button-row button', (buttons) =>
          buttons.map((b) => b.textContent),
        ),
      ).toEqual(['Watch Video', 'Rerecord Video']);
      await shoot(page, 'app-level-detail-saved');

      const folder = join(dataDir(), 'patients', clientId);
      const files = readdirSync(folder).sort();
      expect(files).toHaveLength(2);
      const video = files.find((f) => /^level-7-composite-\d+\.webm$/.test(f));
      const poster = files.find((f) => /^level-7-composite-poster-\d+\.png$/.test(f));
      expect(video, files.join(', ')).toBeDefined();
      expect(poster, files.join(', ')).toBeDefined();
      videoPath = join(folder, video!);
      posterPath = join(folder, poster!);

      const { streams } = probeStreams(videoPath);
      expect(streams.map((s) => `${s.codec_type}:${s.codec_name}`).sort()).toEqual([
        'audio:opus',
        'video:vp8',
      ]);
      expect(streams.find((s) => s.codec_type === 'video')).toMatchObject({
        width: 1280,
        height: 720,
      });
      execFileSync('ffmpeg', ['-v', 'error', '-xerror', '-i', videoPath, '-f', 'null', '-']);
      // The 3 s scenario, then the answer. The composition runs in real time, and under Xvfb the
      // engine draws in software: a busy machine drops frames and stretches or cuts the timeline
      // by a second or more, so only gross errors fail here (the benchmark reports the timing).
      const seconds = lastPacketSeconds(videoPath);
      expect(seconds, `answer at most ${answerSeconds} s`).toBeGreaterThan(2.5);
      expect(seconds, `answer at most ${answerSeconds} s`).toBeLessThan(3 + answerSeconds + 6);
      expect(probeStreams(posterPath).streams[0]).toMatchObject({ width: 1280, height: 720 });
      // The window composes the fast way: every frame, 30 per second, a header that knows the
      // length and cues, and nothing the decoder complains about.
      const facts = combinedVideoFacts(videoPath);
      expect(facts).toMatchObject({ hasCues: true, decodeErrors: '' });
      // The sound's last packet is cut to the pictures' end, so the file lasts as long as they.
      expect(Math.abs(facts.durationS - facts.videoEndS)).toBeLessThanOrEqual(1 / 30 + 1e-3);
      expect(facts.videoFrames).toBe(Math.round(facts.videoEndS * 30));

      const record = readState().progress.find((r) => r.patientId === clientId)!;
      expect(record).toMatchObject({
        levelId: 7,
        completed: true,
        compositePath: videoPath,
        compositePosterPath: posterPath,
      });

      await click(page, 'Watch Video', '.detail-screen-active');
      const expectedSrc = await page.evaluate(
        (path) => (window as unknown as HostWindow).__OMBREVO_HOST__.convertFileSrc(path),
        videoPath,
      );
      await page.waitForFunction(
        (src) => {
          const video = document.querySelector<HTMLVideoElement>('.playback-card video');
          return video?.src === src && video.currentTime > 0.3;
        },
        { timeout: WAIT },
        expectedSrc,
      );
      // A whole file: the player knows its length and seeks to the middle at once.
      const middle = await page.evaluate(() => {
        const video = document.querySelector<HTMLVideoElement>('.playback-card video')!;
        video.pause();
        video.currentTime = video.duration / 2;
        return video.duration / 2;
      });
      expect(Number.isFinite(middle)).toBe(true);
      await page.waitForFunction(
        (target) => {
          const video = document.querySelector<HTMLVideoElement>('.playback-card video');
          return (
            !!video &&
            !video.seeking &&
            Math.abs(video.currentTime - target) < 0.1 &&
            video.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA
          );
        },
        { timeout: WAIT },
        middle,
      );
      await click(page, 'Close', '.playback-card');

      await click(page, 'Back to video selection', '.detail-screen-active');
      await click(page, 'Watch Recorded Videos');
      await page.waitForFunction(
        (title) => {
          const image = document.querySelector<HTMLImageElement>(
            `.scenario-card img[alt="${title} combined video preview"]`,
          );
          return image?.complete === true && image.naturalWidth === 1280;
        },
        { timeout: WAIT },
        SCENARIO_TITLE,
      );
      await shoot(page, 'app-library-done');
    } finally {
      await app.stop();
    }
  });

  it('keeps the client and the done scenario after a restart, then deletes the saved video', async () => {
    const app = await start();
    try {
      const { page } = app;
      await page.waitForFunction(
        (name) =>
          Array.from(document.querySelectorAll('.client-list-card strong')).some(
            (s) => s.textContent === name,
          ) && !document.querySelector('.workspace-topbar'),
        { timeout: WAIT },
        CLIENT,
      );
      await page.evaluate((n) => {
        const card = Array.from(document.querySelectorAll('.client-list-card')).find(
          (c) => c.querySelector('strong')?.textContent === n,
        )!;
        Array.from(card.querySelectorAll('button'))
          .find((b) => b.textContent === 'Open client')!
          .click();
      }, CLIENT);
      await click(page, 'Watch Recorded Videos');
      await clickOnCard(page, SCENARIO_TITLE, 'Delete');
      await click(page, 'Yes, delete video', '.confirm-card');
      await page.waitForFunction(
        (title) =>
          !Array.from(document.querySelectorAll('.scenario-card h3')).some(
            (h) => h.textContent === title,
          ),
        { timeout: WAIT },
        SCENARIO_TITLE,
      );
      expect(existsSync(videoPath)).toBe(false);
      expect(existsSync(posterPath)).toBe(false);
      await expect
        .poll(() => readState().progress.filter((r) => r.patientId === clientId), {
          timeout: WAIT,
        })
        .toEqual([]);
    } finally {
      await app.stop();
    }
  });

  it('keeps the combined video offered when the host cannot write the media folder', async () => {
    const app = await start();
    try {
      const { page } = app;
      const name = 'Unwritable Folder Client';
      await createAndOpenClient(page, name);
      const id = readState().patients.find((p) => p.name === name)!.id;
      await recordAndCombine(page, name);
      // A file where the client's folder should be: no save can go in, also for root.
      const folder = join(dataDir(), 'patients', id);
      rmSync(folder, { recursive: true, force: true });
      writeFileSync(folder, 'not a folder');

      await click(page, 'Save Combo', '.detail-screen-active');
      await waitForStatus(
        page,
        "The combined video was not saved to this client's media folder. It is still here to save again.",
      );
      expect(await page.$('.save-celebration')).toBeNull();
      await click(page, 'Save Combo', '.detail-screen-active');
      await waitForStatus(
        page,
        "The combined video was not saved to this client's media folder. It is still here to save again.",
      );
      expect(readState().progress.filter((r) => r.patientId === id)).toEqual([]);
    } finally {
      await app.stop();
    }
  });

  it('stops the camera and saves nothing when the level detail is left during a recording', async () => {
    const app = await start();
    try {
      const { page } = app;
      const name = 'Leaving Client';
      await createAndOpenClient(page, name);
      const id = readState().patients.find((p) => p.name === name)!.id;
      await page.evaluate(() => {
        const tracks: MediaStreamTrack[] = [];
        const original = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
        navigator.mediaDevices.getUserMedia = async (constraints) => {
          const stream = await original(constraints);
          tracks.push(...stream.getTracks());
          return stream;
        };
        (window as unknown as { cameraTracks: MediaStreamTrack[] }).cameraTracks = tracks;
      });
      await clickOnCard(page, SCENARIO_TITLE, 'Open');
      await click(page, 'Ready to record', '.detail-screen-active');
      await click(page, 'Start recording', '.detail-screen-active');
      await waitForStatus(page, `Recording a local response for ${name}...`);
      await shoot(page, 'app-level-detail-recording');
      await click(page, 'Back to client management', '.detail-screen-active');
      await page.waitForFunction(
        () => {
          const tracks = (window as unknown as { cameraTracks: MediaStreamTrack[] }).cameraTracks;
          return tracks.length === 2 && tracks.every((t) => t.readyState === 'ended');
        },
        { timeout: WAIT },
      );
      const folder = join(dataDir(), 'patients', id);
      expect(existsSync(folder) ? readdirSync(folder) : []).toEqual([]);
      expect(readState().progress.filter((r) => r.patientId === id)).toEqual([]);
    } finally {
      await app.stop();
    }
  });

  it('a rerecorded take replaces the first on disk, and a deleted client leaves nothing', async () => {
    const app = await start();
    try {
      const { page } = app;
      const name = 'Leaves Nothing Client';
      await createAndOpenClient(page, name);
      const id = readState().patients.find((p) => p.name === name)!.id;
      const folder = join(dataDir(), 'patients', id);
      const saved = "Combined video saved to this client's media folder.";
      await recordAndCombine(page, name);
      await click(page, 'Save Combo', '.detail-screen-active');
      await waitForStatus(page, saved);
      const firstTake = readdirSync(folder).sort();
      expect(firstTake).toHaveLength(2);

      await click(page, 'Rerecord Video', '.detail-screen-active');
      await recordAndCombine(page, name, false);
      await click(page, 'Save Combo', '.detail-screen-active');
      await waitForStatus(page, saved);
      // The first take went once the second was saved and recorded.
      await expect.poll(() => readdirSync(folder).sort(), { timeout: WAIT }).toHaveLength(2);
      const secondTake = readdirSync(folder);
      expect(secondTake.filter((f) => firstTake.includes(f))).toEqual([]);
      const record = readState().progress.find((r) => r.patientId === id)!;
      expect(secondTake.map((f) => join(folder, f)).sort()).toEqual(
        [record.compositePath, record.compositePosterPath].sort(),
      );

      // A file no record names (as a saved report is) goes with the folder.
      writeFileSync(join(folder, 'progress-report-2026-01-01-2026-01-31.pdf'), `report of ${name}`);
      await click(page, 'Back to client management', '.detail-screen-active');
      await page.evaluate((n) => {
        const card = Array.from(document.querySelectorAll('.client-list-card')).find(
          (c) => c.querySelector('strong')?.textContent === n,
        )!;
        Array.from(card.querySelectorAll('button'))
          .find((b) => b.textContent === 'Delete')!
          .click();
      }, name);
      await click(page, 'Yes, delete client', '.confirm-card');
      await expect.poll(() => existsSync(folder), { timeout: WAIT }).toBe(false);
      await expect
        .poll(() => readState().patients.some((p) => p.id === id), { timeout: WAIT })
        .toBe(false);
      // Every kept earlier workspace has forgotten the client too.
      const backups = join(dataDir(), 'backups');
      const namesClient = () =>
        readdirSync(backups).filter((f) => {
          const text = readFileSync(join(backups, f), 'utf8');
          return text.includes(id) || text.includes(name);
        });
      await expect.poll(namesClient, { timeout: WAIT }).toEqual([]);
      expect(readdirSync(backups).length).toBeGreaterThan(2);
    } finally {
      await app.stop();
    }
  });
});
