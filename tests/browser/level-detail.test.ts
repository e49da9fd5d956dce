import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import type { ViteDevServer } from 'vite';
import { launchChromium, repoRoot, startPageServer } from './browser-harness';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

// The level detail in Debian's Chromium with the fake camera and the demo scenario 7 (3 s),
// in browser mode: the workflow runs for real, saves go to a probe instead of the host.
const screenshotDir = join(repoRoot, 'test-results/screenshots');
const WAIT = { timeout: 60_000 };

const cameraArgs = [
  '--use-fake-device-for-media-stream',
  '--autoplay-policy=no-user-gesture-required',
];

let vite: ViteDevServer;
let pageUrl: string;
let browser: Browser;

async function openPage(
  target: Browser,
  query = '',
  reducedMotion: 'reduce' | 'no-preference' = 'no-preference',
): Promise<Page> {
  const page = await target.newPage({ viewport: { width: 1440, height: 920 }, reducedMotion });
  await page.goto(new URL(`tests/browser/level-page.html${query}`, pageUrl).href);
  await page.waitForFunction(
    () => window.levelProbes !== undefined || !!document.querySelector('.save-celebration'),
  );
  return page;
}

const statusLine = (page: Page) => page.locator('.detail-screen [role="status"]');
const buttonRow = (page: Page) =>
  page.locator('.button-row button').evaluateAll((buttons) => buttons.map((b) => b.textContent));

async function shoot(page: Page, name: string): Promise<void> {
  await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
}

async function recordAnswer(page: Page, seconds: number): Promise<void> {
  await page.getByRole('button', { name: 'Ready to record' }).click();
  await expect
    .poll(() => statusLine(page).textContent(), WAIT)
    .toBe('Camera is ready for Maya Jensen. Start recording when the person is in frame.');
  await page.getByRole('button', { name: 'Start recording' }).click();
  await expect
    .poll(() => statusLine(page).textContent(), WAIT)
    .toBe('Recording a local response for Maya Jensen...');
  // The answer's length as the recording's own clock beside the status line shows it.
  await expect
    .poll(() => page.locator('.detail-screen .recording-indicator-time').textContent(), WAIT)
    .toBe(`0:0${seconds}`);
  await page.getByRole('button', { name: 'Stop recording' }).click();
  await expect
    .poll(() => statusLine(page).textContent(), WAIT)
    .toBe("Recorded a local response for Video 7. Save it to this client's folder when ready.");
}

beforeAll(async () => {
  mkdirSync(screenshotDir, { recursive: true });
  ({ vite, url: pageUrl } = await startPageServer());
  browser = await launchChromium([...cameraArgs, '--use-fake-ui-for-media-stream']);
});

afterAll(async () => {
  await browser?.close();
  await vite?.close();
});

describe('level detail in Chromium', () => {
  it('records, combines and saves an answer, with the celebration shown and removed', async () => {
    const page = await openPage(browser);
    await expect
      .poll(
        () =>
          page
            .locator('video.preview-video')
            .first()
            .evaluate((v: HTMLVideoElement) => v.readyState),
        WAIT,
      )
      .toBeGreaterThanOrEqual(1);
    await shoot(page, 'level-detail-idle');

    await page.getByRole('button', { name: 'Ready to record' }).click();
    const preview = page.locator('video.preview-video').nth(1);
    await expect
      .poll(() => preview.evaluate((v: HTMLVideoElement) => v.videoWidth), WAIT)
      .toBeGreaterThan(0);
    expect(await page.getByRole('heading', { name: 'Live camera preview' }).isVisible()).toBe(true);
    await shoot(page, 'level-detail-camera-ready');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => page.evaluate(() => window.levelProbes.cameraOff()), WAIT).toBe(true);

    await recordAnswer(page, 2);
    expect(await page.evaluate(() => window.levelProbes.cameraOff())).toBe(true);
    expect(await buttonRow(page)).toEqual(['Combine Videos', 'Rerecord Video']);
    await shoot(page, 'level-detail-recorded');

    await page.getByRole('button', { name: 'Combine Videos' }).click();
    expect(await page.getByRole('button', { name: 'Combining...' }).isDisabled()).toBe(true);
    expect(await page.locator('.processing-card .spinner').count()).toBe(1);
    await shoot(page, 'level-detail-combining');
    await expect
      .poll(() => statusLine(page).textContent(), WAIT)
      .toBe("Combined video ready. Save it into the client's folder when ready.");
    const combined = page.locator('video.preview-video').first();
    await expect
      .poll(() => combined.evaluate((v: HTMLVideoElement) => v.duration), WAIT)
      .toBeGreaterThan(4);
    await shoot(page, 'level-detail-combined');

    await page.getByRole('button', { name: 'Save Combo' }).click();
    const celebration = page.locator('.save-celebration');
    await celebration.waitFor({ state: 'attached', ...WAIT });
    expect(await celebration.getAttribute('aria-live')).toBe('polite');
    await page.waitForFunction(
      () => {
        const layer = document.querySelector('.save-celebration');
        const animations = layer?.getAnimations({ subtree: true }) ?? [];
        return animations.length > 0 && animations.every((a) => Number(a.currentTime) >= 1000);
      },
      undefined,
      WAIT,
    );
    await shoot(page, 'save-celebration-1s');
    // Clicks pass through the layer to the page below.
    expect(await celebration.evaluate((layer) => getComputedStyle(layer).pointerEvents)).toBe(
      'none',
    );
    const animations = await celebration.evaluate((layer) =>
      layer.getAnimations({ subtree: true }).map((a) => (a as CSSAnimation).animationName),
    );
    expect(animations).toHaveLength(25);
    expect(new Set(animations)).toEqual(
      new Set([
        'celebration-fade',
        'backdrop-reveal',
        'core-pulse',
        'ray-burst',
        'particle-burst',
        'copy-reveal',
        'subline-reveal',
      ]),
    );
    await celebration.waitFor({ state: 'detached', timeout: 10_000 });

    const saves = await page.evaluate(() => window.levelProbes.saves);
    expect(saves).toHaveLength(1);
    expect(saves[0]).toMatchObject({ levelId: 7, videoType: 'video/webm;codecs=vp8,opus' });
    expect(saves[0].videoBytes).toBeGreaterThan(10_000);
    expect(saves[0].posterBytes).toBeGreaterThan(1_000);
    // Browser mode saves no path: the answer is shown again, ready to combine once more.
    expect(await statusLine(page).textContent()).toBe(
      "Combined video saved to this client's media folder.",
    );
    expect(await buttonRow(page)).toEqual(['Combine Videos', 'Rerecord Video']);
    await page.close();
  });

  it('keeps the combined video offered when the save is refused', async () => {
    const page = await openPage(browser);
    await recordAnswer(page, 1);
    await page.getByRole('button', { name: 'Combine Videos' }).click();
    await page.getByRole('button', { name: 'Save Combo' }).waitFor(WAIT);
    await page.evaluate(() => (window.levelProbes.failNextSave = true));
    await page.getByRole('button', { name: 'Save Combo' }).click();
    await expect
      .poll(() => statusLine(page).textContent(), WAIT)
      .toBe(
        "The combined video was not saved to this client's media folder. It is still here to save again.",
      );
    expect(await page.getByRole('button', { name: 'Save Combo' }).isEnabled()).toBe(true);
    expect(await page.locator('.save-celebration').count()).toBe(0);
    await page.close();
  });

  it('stops the camera and saves nothing when the view leaves during a recording', async () => {
    const page = await openPage(browser);
    await page.getByRole('button', { name: 'Ready to record' }).click();
    await page.getByRole('button', { name: 'Start recording' }).click();
    await expect
      .poll(() => statusLine(page).textContent(), WAIT)
      .toBe('Recording a local response for Maya Jensen...');
    await shoot(page, 'level-detail-recording');
    await page.getByRole('button', { name: 'Leave the page' }).click();
    await expect.poll(() => page.evaluate(() => window.levelProbes.cameraOff()), WAIT).toBe(true);
    expect(await page.evaluate(() => window.levelProbes.saves)).toEqual([]);
    await page.close();
  });

  it('shows the camera message when the camera is refused', async () => {
    const denying = await launchChromium([...cameraArgs, '--deny-permission-prompts']);
    try {
      const page = await openPage(denying);
      await page.getByRole('button', { name: 'Ready to record' }).click();
      await expect
        .poll(() => statusLine(page).textContent(), WAIT)
        .toBe(
          'Camera access failed on this device. The local recording workflow needs camera permission.',
        );
      expect(await page.getByRole('button', { name: 'Ready to record' }).isVisible()).toBe(true);
      expect(await buttonRow(page)).toEqual([]);
    } finally {
      await denying.close();
    }
  });

  it('runs the practice road through the whole page in browser mode, without files', async () => {
    const page = await browser.newPage({ viewport: { width: 1440, height: 920 } });
    await page.goto(new URL('index.html', pageUrl).href);
    await page.getByPlaceholder('Client name').fill('Maya Jensen');
    await page.getByRole('button', { name: 'Create client' }).click();
    await page.getByRole('button', { name: 'Open client' }).click();
    await page
      .locator('.scenario-card', { has: page.getByRole('heading', { name: 'Playground Talk' }) })
      .getByRole('button', { name: 'Open' })
      .click();
    await recordAnswer(page, 2);
    await page.getByRole('button', { name: 'Combine Videos' }).click();
    await page.getByRole('button', { name: 'Save Combo' }).click(WAIT);
    const celebration = page.locator('.save-celebration');
    await celebration.waitFor({ state: 'attached', ...WAIT });
    await celebration.waitFor({ state: 'detached', timeout: 10_000 });
    expect(await statusLine(page).textContent()).toBe(
      "Combined video saved to this client's media folder.",
    );

    const stored = await page.evaluate(() =>
      JSON.parse(localStorage.getItem('ombrevo-desktop-state') ?? 'null'),
    );
    expect(stored.progress).toEqual([
      expect.objectContaining({ levelId: 7, completed: true, compositePath: null }),
    ]);
    await page.getByRole('button', { name: 'Back to video selection' }).click();
    await page.getByRole('button', { name: 'Watch Recorded Videos' }).click();
    await expect
      .poll(() => page.locator('.scenario-card h3').allTextContents(), WAIT)
      .toEqual(['Playground Talk']);
    await page.close();
  });

  it('stacks the two detail columns and the two media columns at 980 px and below', async () => {
    const page = await openPage(browser);
    const columns = () =>
      page.evaluate(() =>
        ['.detail-grid', '.media-top-grid'].map(
          (selector) =>
            getComputedStyle(document.querySelector(selector)!).gridTemplateColumns.split(' ')
              .length,
        ),
      );
    await page.setViewportSize({ width: 980, height: 920 });
    expect(await columns()).toEqual([1, 1]);
    await page.setViewportSize({ width: 981, height: 920 });
    expect(await columns()).toEqual([2, 2]);
    await page.close();
  });

  it('shows the copy alone, without motion, when reduced motion is asked for', async () => {
    const page = await openPage(browser, '?celebration', 'reduce');
    const layer = page.locator('.save-celebration');
    expect(await layer.evaluate((l) => l.getAnimations({ subtree: true }).length)).toBe(0);
    expect(
      await page.locator('.celebration-copy').evaluate((c) => getComputedStyle(c).opacity),
    ).toBe('1');
    expect(await page.getByText('You did it.').isVisible()).toBe(true);
    expect(await page.locator('.celebration-ray-a').isVisible()).toBe(false);
    await shoot(page, 'save-celebration-reduced-motion');
    await page.close();
  });
});
