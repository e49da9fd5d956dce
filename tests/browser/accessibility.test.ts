import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import type { ViteDevServer } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { axeViolations } from './axe';
import { launchChromium, repoRoot, startPageServer } from './browser-harness';

// axe-core over every screen in browser mode, in the default look and with more contrast
// requested. The default look keeps the brand's colours, some of which are under 4.5:1; those
// pairs, and only those, may be reported there.
const screenshotDir = join(repoRoot, 'test-results/screenshots');

// The default pairs that stay under AA (foreground on background, as axe computes them): each is
// made of the look's own fixed colours, which the default look keeps. Every other text is at
// 4.5:1 or better.
const knownDefaultPairs = [
  '#276ef1 on #eef4ff', // secondary buttons and the version pill: 4.14
  '#276ef1 on #e8f0fe', // the bundled-preview pill (brand at 10% over white): 4.0
  '#ffffff on #118bc8', // the To Do status card: 3.78
  '#c1e1f1 on #118bc8', // its small line (white at 74%): 2.75
  '#8b9ab0 on #eefbf3', // the Done status card's small line: 2.68
  '#64748b on #eef4ff', // muted text on the processing card (while combining): 4.31
];

const state = {
  patients: [
    {
      id: '11111111-1111-4111-8111-111111111111',
      name: 'Zoë Ünal-日本 محمد',
      age: null,
      notes: 'Prefers short sessions',
      createdAt: '2026-01-02T10:00:00.000Z',
      updatedAt: '2026-01-02T10:00:00.000Z',
    },
    {
      id: '22222222-2222-4222-8222-222222222222',
      name: 'Ben Ito',
      age: null,
      notes: '',
      createdAt: '2026-01-01T10:00:00.000Z',
      updatedAt: '2026-01-01T10:00:00.000Z',
    },
  ],
  progress: [
    {
      patientId: '11111111-1111-4111-8111-111111111111',
      levelId: 1,
      completed: true,
      lastPracticedAt: '2026-01-03T10:00:00.000Z',
      recordingPath: null,
      recordingMimeType: null,
      compositePath: '/data/patients/1/level-1-composite-1.webm',
      compositeMimeType: 'video/webm',
      compositePosterPath: '/data/patients/1/level-1-composite-poster-1.png',
    },
  ],
  activePatientId: null,
  settings: { shareAnonymousUsageData: true },
};

// While combining, the scenario video's request is held, so that the page stays in that state
// for as long as axe-core looks at it.
let releaseScenario: () => void = () => undefined;

let vite: ViteDevServer;
let browser: Browser;
let page: Page;

const button = (name: string) => page.getByRole('button', { name, exact: true });

// Each screen, reached from the one before it.
const screens: Array<[string, () => Promise<void>]> = [
  [
    'client management',
    () => page.getByRole('heading', { name: 'Select a client to begin' }).waitFor(),
  ],
  [
    'delete client confirmation',
    async () => {
      await button('Delete').first().click();
      await page.getByRole('dialog').waitFor();
    },
  ],
  [
    'client workspace, To Do',
    async () => {
      await button('Cancel').click();
      await button('Open client').first().click();
      await page.getByText('Showing 99 of 99 not-done videos').waitFor();
    },
  ],
  [
    'client workspace, Done',
    async () => {
      await button('Watch Recorded Videos').click();
      await page.getByText(/Showing 1 of 1/).waitFor();
    },
  ],
  [
    'delete saved video confirmation',
    async () => {
      await page.locator('.scenario-delete-link').click();
      await page.getByRole('dialog').waitFor();
    },
  ],
  [
    'playback',
    async () => {
      await button('Cancel').click();
      await page.locator('.scenario-card .scenario-thumb').first().click();
      await page.locator('.playback-card').waitFor();
    },
  ],
  [
    'level detail',
    async () => {
      await button('Close').click();
      await button('Edit').click();
      await page.locator('.detail-screen-active').waitFor();
    },
  ],
  [
    'level detail, camera ready',
    async () => {
      await button('Ready to record').click();
      await button('Start recording').waitFor();
    },
  ],
  [
    'level detail, recording',
    async () => {
      await button('Start recording').click();
      await button('Stop recording').waitFor();
    },
  ],
  [
    'level detail, combining',
    async () => {
      const held = new Promise<void>((resolve) => (releaseScenario = resolve));
      await page.route('**/level1.mp4', async (route) => {
        await held;
        await route.continue();
      });
      await button('Stop recording').click();
      await button('Combine Videos').click();
      await button('Combining...').waitFor();
    },
  ],
];

beforeAll(async () => {
  mkdirSync(screenshotDir, { recursive: true });
  let url: string;
  ({ vite, url } = await startPageServer());
  browser = await launchChromium([
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
  ]);
  page = await browser.newPage({ viewport: { width: 1440, height: 920 } });
  await page.addInitScript((stored) => {
    if (!localStorage.getItem('ombrevo-desktop-state')) {
      localStorage.setItem('ombrevo-desktop-state', stored);
    }
  }, JSON.stringify(state));
  await page.goto(url);
});

afterAll(async () => {
  releaseScenario();
  await browser?.close();
  await vite?.close();
});

describe('every screen under axe-core', () => {
  it.each(screens)('%s', async (name, reach) => {
    await reach();
    const slug = name.replace(/\W+/g, '-');

    await page.emulateMedia({ contrast: 'more' });
    await page.screenshot({ path: join(screenshotDir, `contrast-more-${slug}.png`) });
    expect(await axeViolations(page)).toEqual([]);

    await page.emulateMedia({ contrast: 'no-preference' });
    const found = await axeViolations(page);
    const unexpected = found.filter(
      (finding) =>
        finding.rule !== 'color-contrast' ||
        !knownDefaultPairs.some((pair) => finding.pair?.startsWith(pair)),
    );
    expect(unexpected).toEqual([]);
  });
});
