import { execFileSync, spawnSync } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { expect, it } from 'vitest';
import { builtExecutable, launchApp, repoRoot, type AppSession } from './harness';

// The whole road of a backup and its restore in the real window with the keyboard alone: "Back
// up…", the passphrase twice, the native Save dialog answered from the keyboard, the progress,
// the file; then a client added, and "Restore…", the Open dialog, the passphrase, the backup's
// summary, "Replace everything", and the window back on the restored client list.

const passphrase = 'window road passphrase';
const screenshotDir = join(repoRoot, 'test-results/screenshots');

/** The whole display, dialogs included, for a person to look at. */
function screenshot(app: AppSession, name: string): void {
  mkdirSync(screenshotDir, { recursive: true });
  execFileSync('import', ['-window', 'root', join(screenshotDir, `backup-${name}.png`)], {
    env: { ...process.env, DISPLAY: app.display },
  });
}

function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    if (!element || element === document.body) return '(page)';
    if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) {
      const label = element.closest('label')?.querySelector('span')?.textContent;
      return `[${label ?? element.placeholder}]`;
    }
    return (element.textContent ?? '').trim();
  });
}

async function tabTo(page: Page, label: string, limit = 40): Promise<void> {
  for (let i = 0; i < limit; i++) {
    if ((await focused(page)) === label) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`Tab never reached ${label}; the focus is on ${await focused(page)}`);
}

const waitForText = (page: Page, text: string, timeout = 60_000) =>
  page.waitForFunction((t) => document.body.innerText.includes(t), { timeout }, text);

/** The display's window titled `title` (a file dialog over the main window), if open. */
function windowTitled(app: AppSession, title: string): string | undefined {
  const tree = execFileSync('xwininfo', ['-root', '-children'], {
    env: { ...process.env, DISPLAY: app.display },
  }).toString();
  const line = tree.split('\n').find((l) => l.includes(`"${title}": (`) && !/\)\s+1x1\+/.test(l));
  return line ? /^\s*(0x[0-9a-f]+) /.exec(line)?.[1] : undefined;
}

async function waitForWindow(app: AppSession, title: string): Promise<string> {
  for (;;) {
    const id = windowTitled(app, title);
    if (id) return id;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** X key names that type `text` (lower-case letters, digits, "/", "-", "." and "_"). */
function keysFor(text: string): string[] {
  const names: Record<string, string> = {
    '/': 'slash',
    '-': 'minus',
    '.': 'period',
    _: 'shift+minus',
  };
  return [...text].map((c) => names[c] ?? (c >= 'A' && c <= 'Z' ? `shift+${c.toLowerCase()}` : c));
}

/** Types the whole path into the file dialog's name field (which has the focus) and accepts. */
async function answerFileDialog(app: AppSession, title: string, path: string): Promise<void> {
  const id = await waitForWindow(app, title);
  screenshot(app, title.toLowerCase().replaceAll(' ', '-'));
  execFileSync(
    'python3',
    [
      join(repoRoot, 'tests/app/press-keys.py'),
      '--focus',
      id,
      'ctrl+a',
      ...keysFor(path),
      'Return',
    ],
    { env: { ...process.env, DISPLAY: app.display } },
  );
}

it('backs up and restores with the keyboard alone, through the native dialogs', async () => {
  const out = mkdtempSync('/tmp/obt');
  const file = join(out, 'nightly.ombrevo-backup');
  const app = await launchApp({
    setup: ({ dataDir }) => {
      const take = join(dataDir, 'patients', 'c1', 'level-1-composite-1.webm');
      mkdirSync(join(dataDir, 'patients', 'c1'), { recursive: true });
      writeFileSync(take, 'take');
      writeFileSync(
        join(dataDir, 'desktop-state.json'),
        JSON.stringify({
          patients: [
            { id: 'c1', name: 'Ada', notes: '', createdAt: 't', updatedAt: 't' },
            { id: 'c2', name: 'Ben', notes: '', createdAt: 't', updatedAt: 't' },
          ],
          progress: [{ patientId: 'c1', levelId: 1, completed: true, compositePath: take }],
        }),
      );
    },
  });
  const { page } = app;
  try {
    await waitForText(page, 'Back up or move to a new computer');
    await tabTo(page, 'Back up…');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement instanceof HTMLInputElement);
    expect(await focused(page)).toBe('[Passphrase]');
    await page.keyboard.type(passphrase);
    await page.keyboard.press('Tab');
    expect(await focused(page)).toBe('[Passphrase again]');
    await page.keyboard.type(passphrase);
    screenshot(app, 'passphrase');
    await tabTo(page, 'Choose where to save…');
    await page.keyboard.press('Enter');
    await answerFileDialog(app, 'Back up Ombrevo Desktop', file);
    await waitForText(page, `Backup saved: ${file}`);
    expect(await focused(page)).toBe('Done');
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(readFileSync(file).includes(Buffer.from(passphrase))).toBe(false);
    await page.keyboard.press('Enter');

    // A client added after the backup, which the restore takes away again.
    await tabTo(page, '[Client name]');
    await page.keyboard.type('Zed');
    await tabTo(page, 'Create client');
    await page.keyboard.press('Enter');
    await waitForText(page, 'Zed\n');

    await tabTo(page, 'Restore…');
    await page.keyboard.press('Enter');
    await answerFileDialog(app, 'Restore a backup', file);
    await page.waitForFunction(() => document.activeElement instanceof HTMLInputElement);
    expect(await focused(page)).toBe('[Passphrase of the backup]');
    await page.keyboard.type('not the passphrase');
    await tabTo(page, 'Open backup');
    await page.keyboard.press('Enter');
    await waitForText(page, 'This passphrase does not open the backup.');
    await tabTo(page, '[Passphrase of the backup]');
    await page.keyboard.down('Control');
    await page.keyboard.press('a');
    await page.keyboard.up('Control');
    await page.keyboard.type(passphrase);
    await tabTo(page, 'Open backup');
    await page.keyboard.press('Enter');
    await waitForText(page, 'Replace everything on this computer with this backup?');
    const summary = await page.evaluate(
      () => document.querySelector('.your-data-summary')?.textContent ?? '',
    );
    expect(summary).toContain('2 clients, 0 trials, 1 video');
    expect(summary).toContain('On this computer now3 clients, 0 trials, 1 video');
    expect(await focused(page)).toBe('Cancel');
    screenshot(app, 'restore-question');
    await tabTo(page, 'Replace everything');
    await page.keyboard.press('Enter');

    // The page starts again on the restored folder: Ada and Ben, and no Zed.
    await page.waitForFunction(
      () =>
        document.body.innerText.includes('Ben\n') &&
        document.body.innerText.includes('Ada\n') &&
        !document.body.innerText.includes('Zed\n') &&
        !document.body.innerText.includes('Replace everything'),
      { timeout: 60_000 },
    );
    const restored = readFileSync(join(app.dataDir, 'desktop-state.json'), 'utf8');
    expect(restored).not.toContain('Zed');
    expect(existsSync(join(app.dataDir, 'patients', 'c1', 'level-1-composite-1.webm'))).toBe(true);
    // The window holds the restored folder as it held the old one: the command line is refused.
    const second = spawnSync(
      join(dirname(builtExecutable), 'ombrevo-invoke'),
      ['restore', JSON.stringify({ source: file })],
      { input: `${passphrase}\n`, env: { ...process.env, XDG_DATA_HOME: dirname(app.dataDir) } },
    );
    expect(second.stderr.toString()).toBe('Close Ombrevo Desktop first.\n');
    expect(second.status).toBe(1);
  } finally {
    await app.stop();
    rmSync(out, { recursive: true, force: true });
  }
});
