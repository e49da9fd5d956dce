import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { launchApp, repoRoot, type AppSession, type HostWindow } from './harness';

// Closing the window while the page holds unsaved media asks first ("Keep working" is the
// default and Escape); with nothing unsaved the window closes at once.
const screenshotDir = join(repoRoot, 'test-results/screenshots');

type TopLevel = { id: string; width: number; height: number };

/** The display's windows titled "Ombrevo Desktop": the main window and any question over it. */
function titledWindows(display: string): TopLevel[] {
  const tree = execFileSync('xwininfo', ['-root', '-children'], {
    env: { ...process.env, DISPLAY: display },
  }).toString();
  return tree
    .split('\n')
    .filter((line) => line.includes('"Ombrevo Desktop": ('))
    .map((line) => {
      const [, id, width, height] = /^\s*(0x[0-9a-f]+) .*\)\s+(\d+)x(\d+)/.exec(line)!;
      return { id, width: Number(width), height: Number(height) };
    });
}

const mainWindow = (app: AppSession) => titledWindows(app.display).find((w) => w.width >= 1000)!;
// Qt's hidden 1x1 group leader carries the title too; the question is a small visible window.
const question = (app: AppSession) =>
  titledWindows(app.display).find((w) => w.width > 1 && w.width < 1000 && w.height < 900);
const questionOpen = (app: AppSession) => question(app) !== undefined;
/** Presses keys in the question, once the keyboard focus is on it. */
const answer = (app: AppSession, ...keys: string[]) =>
  run(app, 'press-keys.py', '--focus', question(app)!.id, ...keys);

function run(app: AppSession, script: string, ...args: string[]): void {
  execFileSync('python3', [join(repoRoot, 'tests/app', script), ...args], {
    env: { ...process.env, DISPLAY: app.display },
  });
}

const askToClose = (app: AppSession) => run(app, 'close-window.py', mainWindow(app).id);

function setUnsaved(app: AppSession, unsaved: unknown): Promise<unknown> {
  return app.page.evaluate(
    (value) =>
      (window as unknown as HostWindow).__OMBREVO_HOST__.invoke('set_unsaved_media', {
        unsaved: value,
      }),
    unsaved,
  );
}

/**
 * Waits until the page has told the window its own state: the level detail, which holds the
 * workflow and tells the window whether it holds unsaved media as it mounts, is in the page
 * (it comes with the workspace's chunk, after the first screen), and the frames in which its
 * effects run have passed. What the test sets afterwards is not overwritten by the page's start.
 */
async function pageSettled(app: AppSession): Promise<void> {
  await app.page.waitForFunction(() => document.querySelector('.detail-screen') !== null, {
    timeout: 30_000,
  });
  await app.page.evaluate(
    () =>
      new Promise<void>((resolve) =>
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))),
      ),
  );
}

function exitOf(app: AppSession): Promise<number | null> {
  return new Promise((resolve) => app.process.once('exit', (code) => resolve(code)));
}

it('asks before closing with unsaved media: "Keep working" keeps the window, "Discard and close" closes it', async () => {
  mkdirSync(screenshotDir, { recursive: true });
  const app = await launchApp();
  try {
    const exit = exitOf(app);
    await pageSettled(app);
    expect(await setUnsaved(app, true)).toBeNull();
    // A mistyped value is refused and changes nothing.
    await expect(setUnsaved(app, 'no')).rejects.toThrow(
      'Invalid args `unsaved` for command `set_unsaved_media`: expected a boolean',
    );

    askToClose(app);
    await expect.poll(() => questionOpen(app), { timeout: 30_000 }).toBe(true);
    execFileSync('import', ['-window', 'root', join(screenshotDir, 'close-guard-question.png')], {
      env: { ...process.env, DISPLAY: app.display },
    });
    answer(app, 'Escape');
    await expect.poll(() => questionOpen(app), { timeout: 30_000 }).toBe(false);
    // The window and its page live on.
    expect(app.process.exitCode).toBeNull();
    expect(await app.page.evaluate(() => document.title)).toBeTypeOf('string');

    // Return presses the default choice, which keeps working too.
    askToClose(app);
    await expect.poll(() => questionOpen(app), { timeout: 30_000 }).toBe(true);
    answer(app, 'Return');
    await expect.poll(() => questionOpen(app), { timeout: 30_000 }).toBe(false);
    expect(app.process.exitCode).toBeNull();

    askToClose(app);
    await expect.poll(() => questionOpen(app), { timeout: 30_000 }).toBe(true);
    answer(app, 'Tab', 'space');
    expect(await exit).toBe(0);
  } finally {
    await app.stop();
  }
});

it('closes at once when the page no longer holds unsaved media', async () => {
  const app = await launchApp();
  try {
    const exit = exitOf(app);
    await setUnsaved(app, true);
    await setUnsaved(app, false);
    askToClose(app);
    expect(await exit).toBe(0);
  } finally {
    await app.stop();
  }
});
