import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { launchApp, repoRoot, type AppSession, type HostWindow } from './harness';

// The window at other sizes and scales: the scenario on the whole screen, page zoom by keys, and
// a 200 % window of 900 by 700 pixels in which nothing scrolls sideways and every control that
// takes the focus is in view, clear of the bar that sticks at the top.
const screenshotDir = join(repoRoot, 'test-results/screenshots');
let app: AppSession | undefined;

afterEach(async () => {
  await app?.stop();
  app = undefined;
});

const NAME = 'Maya Thompson Reyes';

function launch(env: Record<string, string> = {}, id = 'c1'): Promise<AppSession> {
  return launchApp({
    copyExecutable: false,
    env,
    setup: ({ dataDir }) => {
      mkdirSync(dataDir, { recursive: true });
      const at = '2026-01-01T09:00:00.000Z';
      writeFileSync(
        join(dataDir, 'desktop-state.json'),
        JSON.stringify({
          patients: [{ id, name: NAME, age: null, notes: '', createdAt: at, updatedAt: at }],
          progress: [],
          activePatientId: null,
          settings: { shareAnonymousUsageData: false },
        }),
      );
    },
  });
}

function x11(session: AppSession, script: string, ...args: string[]): string {
  return execFileSync('python3', [join(repoRoot, 'tests/app', script), ...args], {
    env: { ...process.env, DISPLAY: session.display },
  }).toString();
}

/** The main window's X id and size in device pixels (the widest window with its title). */
function mainWindow(session: AppSession): { id: string; width: number; height: number } {
  const tree = execFileSync('xwininfo', ['-root', '-children'], {
    env: { ...process.env, DISPLAY: session.display },
  }).toString();
  const windows = tree
    .split('\n')
    .filter((line) => line.includes('"Ombrevo Desktop": ('))
    .map((line) => {
      const [, id, width, height] = /^\s*(0x[0-9a-f]+) .*\)\s+(\d+)x(\d+)/.exec(line)!;
      return { id, width: Number(width), height: Number(height) };
    });
  return windows.sort((a, b) => b.width - a.width)[0];
}

const pressKeys = (session: AppSession, ...keys: string[]) =>
  x11(session, 'press-keys.py', '--focus', mainWindow(session).id, ...keys);

async function clickButton(session: AppSession, label: string): Promise<void> {
  const button = await session.page.waitForFunction(
    (text) =>
      [...document.querySelectorAll('button')].find(
        (b) => b.textContent?.trim() === text && b.getClientRects().length > 0,
      ),
    {},
    label,
  );
  await (button.asElement() as import('puppeteer-core').ElementHandle<HTMLButtonElement>).click();
}

async function openScenarioOne(session: AppSession): Promise<void> {
  await clickButton(session, 'Open client');
  await session.page.waitForSelector('.scenario-card .scenario-card-button');
  await session.page.click('.scenario-card .scenario-card-button');
  await session.page.waitForFunction(() => document.body.innerText.includes('Video 1:'));
}

const fullScreenShown = (session: AppSession) =>
  session.page.waitForFunction(
    () =>
      document.fullscreenElement?.classList.contains('scenario-full-screen') === true &&
      innerWidth === screen.width &&
      innerHeight === screen.height,
  );

const fullScreenLeft = (session: AppSession) =>
  session.page.waitForFunction(
    () =>
      document.fullscreenElement === null &&
      document.querySelector('.scenario-full-screen') === null &&
      innerWidth === 1440 &&
      document.activeElement?.textContent === 'Full screen',
  );

describe('the scenario on the whole screen', () => {
  it('covers the screen, plays from its large control and returns with Escape or a click', async () => {
    app = await launch();
    await openScenarioOne(app);
    expect(await app.page.evaluate(() => document.fullscreenEnabled)).toBe(true);

    await clickButton(app, 'Full screen');
    await fullScreenShown(app);
    // The window itself covers the Xvfb screen, not only the page inside it.
    await expect.poll(() => mainWindow(app!)).toMatchObject({ width: 1920, height: 1080 });
    mkdirSync(screenshotDir, { recursive: true });
    execFileSync('import', ['-window', 'root', join(screenshotDir, 'scenario-full-screen.png')], {
      env: { ...process.env, DISPLAY: app.display },
    });
    // The large play control has the focus: Return plays the scenario; the video has no
    // controls of its own over the picture.
    expect(await app.page.evaluate(() => document.activeElement?.textContent)).toBe('Play');
    pressKeys(app, 'Return');
    await app.page.waitForFunction(() => {
      const video = document.querySelector<HTMLVideoElement>('.scenario-full-screen-video');
      return video !== null && !video.paused && !video.controls;
    });
    pressKeys(app, 'Escape');
    await fullScreenLeft(app);
    await expect.poll(() => mainWindow(app!)).toMatchObject({ width: 1440, height: 920 });

    await clickButton(app, 'Full screen');
    await fullScreenShown(app);
    await app.page.mouse.click(100, 100);
    await fullScreenLeft(app);
  });

  it('zooms the page with Ctrl+plus, Ctrl+minus and Ctrl+0', async () => {
    app = await launch();
    await app.page.waitForFunction((name) => document.body.innerText.includes(name), {}, NAME);
    const zoomIs = (factor: number) =>
      app!.page.waitForFunction(
        (expected) => Math.abs(devicePixelRatio - expected) < 0.01,
        {},
        factor,
      );
    pressKeys(app, 'ctrl+equal');
    await zoomIs(1.1);
    pressKeys(app, 'ctrl+equal');
    await zoomIs(1.25);
    pressKeys(app, 'ctrl+minus', 'ctrl+minus', 'ctrl+minus');
    await zoomIs(0.9);
    pressKeys(app, 'ctrl+0');
    await zoomIs(1);
  });
});

type FocusCheck = { label: string; visible: boolean; rect: number[]; offset: number };

/**
 * Tabs through the page once, forward or backward (where controls come from above, under the
 * bar), and reports for every focused control whether it is in view.
 */
async function tabThrough(session: AppSession, backward: boolean): Promise<FocusCheck[]> {
  const checks: FocusCheck[] = [];
  const seen = new Set<string>();
  for (;;) {
    if (backward) await session.page.keyboard.down('Shift');
    await session.page.keyboard.press('Tab');
    if (backward) await session.page.keyboard.up('Shift');
    const check = await session.page.evaluate(() => {
      const focused = document.activeElement as HTMLElement | null;
      if (!focused || focused === document.body) return null;
      const whole = focused.getBoundingClientRect();
      // In a player the focus is on its controls, along its bottom edge.
      const rect =
        focused.tagName === 'VIDEO'
          ? new DOMRect(whole.left, whole.bottom - 48, whole.width, 48)
          : whole;
      // The bottom of the bars that stay stuck; a released bar scrolls away with the page.
      const offset = Math.max(
        0,
        ...[...document.querySelectorAll<HTMLElement>('.detail-topbar')]
          .filter((bar) => bar.getClientRects().length > 0)
          .filter((bar) => getComputedStyle(bar).position === 'sticky')
          .filter((bar) => !bar.contains(focused))
          .map((bar) => bar.getBoundingClientRect().bottom),
      );
      const key = `${focused.tagName}:${focused.textContent ?? ''}:${rect.top + scrollY}:${rect.left}`;
      return {
        key,
        label: (
          focused.innerText ||
          focused.getAttribute('aria-label') ||
          focused.getAttribute('placeholder') ||
          focused.className
        )
          .trim()
          .slice(0, 40),
        // In view: at least half of it (or of the room below the bar, for a taller one) shows
        // between the bar and the bottom, and nothing of it sideways out of the window.
        visible:
          Math.min(rect.bottom, innerHeight) - Math.max(rect.top, offset) >=
            0.5 * Math.min(rect.height, innerHeight - offset) &&
          rect.left >= -1 &&
          rect.right <= innerWidth + 1,
        rect: [rect.left, rect.top, rect.right, rect.bottom].map(Math.round),
        offset: Math.round(offset),
      };
    });
    if (!check || seen.has(check.key)) return checks;
    seen.add(check.key);
    checks.push({
      label: check.label,
      visible: check.visible,
      rect: check.rect,
      offset: check.offset,
    });
  }
}

const sidewaysScroll = (session: AppSession) =>
  session.page.evaluate(() => document.documentElement.scrollWidth - innerWidth);

// At 200 % the bars are released (taller than a quarter of 350 pixels); at 100 % they stick.
describe.each([
  ['200 %', '2', 450, 350],
  ['100 %', '1', 900, 700],
])('a %s window', (_scale, factor, cssWidth, cssHeight) => {
  it('opens within the screen and, at 900 by 700, scrolls no screen sideways and keeps every focused control in view', async () => {
    app = await launch({ QT_SCALE_FACTOR: factor });
    await app.page.waitForFunction((name) => document.body.innerText.includes(name), {}, NAME);
    const fits = await app.page.evaluate(() => ({
      width: outerWidth <= screen.availWidth,
      height: outerHeight <= screen.availHeight,
      scale: devicePixelRatio,
    }));
    expect(fits).toEqual({ width: true, height: true, scale: Number(factor) });

    x11(app, 'resize-window.py', mainWindow(app).id, '900', '700');
    await app.page.waitForFunction(
      (width, height) => innerWidth === width && innerHeight === height,
      {},
      cssWidth,
      cssHeight,
    );

    const screens: Array<[string, () => Promise<void>]> = [
      ['client management', async () => undefined],
      ['workspace', () => clickButton(app!, 'Open client')],
      [
        'level detail',
        async () => {
          await app!.page.focus('.scenario-card .scenario-card-button');
          await app!.page.keyboard.press('Enter');
          await app!.page.waitForFunction(() => document.body.innerText.includes('Video 1:'));
        },
      ],
    ];
    for (const [name, open] of screens) {
      await open();
      await app.page.waitForFunction(() => document.fonts.status === 'loaded');
      expect(await sidewaysScroll(app), name).toBeLessThanOrEqual(0);
      for (const backward of [false, true]) {
        const hidden = (await tabThrough(app, backward)).filter((check) => !check.visible);
        expect(hidden, `${name}${backward ? ', backward' : ''}`).toEqual([]);
      }
      const barShare = await app.page.evaluate(() =>
        Math.max(
          0,
          ...[...document.querySelectorAll<HTMLElement>('.detail-topbar')]
            .filter((bar) => getComputedStyle(bar).position === 'sticky')
            .filter((bar) => bar.getClientRects().length > 0)
            .map((bar) => bar.getBoundingClientRect().height / innerHeight),
        ),
      );
      expect(barShare, name).toBeLessThanOrEqual(0.25);
    }
  });
});

// The report's day-by-day lines in the narrowest column they get: a prompt level with its count
// wraps inside its own column rather than running out of the line.
describe('the progress report in a 200 % window', () => {
  it('keeps every part of a day line within the line', async () => {
    // The clinical record keeps trials only for a client id of the canonical form.
    const id = '5d0c3a9e-2b7f-4e61-8a4d-9c1e0f2b3a47';
    app = await launch({ QT_SCALE_FACTOR: '2' }, id);
    await app.page.waitForFunction((name) => document.body.innerText.includes(name), {}, NAME);
    x11(app, 'resize-window.py', mainWindow(app).id, '900', '700');
    await app.page.waitForFunction(() => innerWidth === 450 && innerHeight === 350);
    for (const promptLevel of ['independent', 'independent', 'model']) {
      await app.page.evaluate(
        (level, patientId) =>
          (window as unknown as HostWindow).__OMBREVO_HOST__.invoke('record_trial', {
            patientId,
            levelId: 1,
            result: 'correct',
            promptLevel: level,
            practisedAt: null,
          }),
        promptLevel,
        id,
      );
    }
    for (const label of ['Open client', 'Progress report']) {
      await app.page.waitForFunction(
        (text) => {
          const button = [...document.querySelectorAll('button')].find(
            (b) => b.textContent === text,
          );
          button?.click();
          return button !== undefined;
        },
        {},
        label,
      );
    }
    await app.page.waitForSelector('.report-day-row .report-day-level');
    await app.page.waitForFunction(() => document.fonts.status === 'loaded');

    const outside = await app.page.evaluate(() =>
      [
        ...document.querySelectorAll<HTMLElement>('.report-day-row:not(.report-day-row-head)'),
      ].flatMap((row) => {
        const edge = row.getBoundingClientRect().right;
        return [...row.querySelectorAll<HTMLElement>('*')]
          .filter((part) => part.getBoundingClientRect().right > edge + 0.5)
          .map((part) => part.textContent);
      }),
    );
    expect(outside).toEqual([]);
    expect(await sidewaysScroll(app)).toBeLessThanOrEqual(0);
    await app.page.evaluate(() => document.querySelector('.report-day-row')!.scrollIntoView());
    mkdirSync(screenshotDir, { recursive: true });
    await app.page.screenshot({ path: join(screenshotDir, 'report-days-200.png') });
  });
});
