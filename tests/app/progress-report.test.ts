import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, repoRoot, type AppSession } from './harness';
import { clickButton, dayKey, invokeHost, waitForText as waitForTextIn } from './page-actions';

// The progress report as it is handed over: saved as a PDF in the real window and read back,
// with its day-by-day lines, each prompt level's accuracy and the client's identifier.

const screenshots = join(repoRoot, 'test-results', 'screenshots');
const MAYA = '3b9d2f61-8c4e-4f7a-9a21-5d6e7f8091ab';
// Long enough to take a line of the report's head, so that the range must find room beside it.
const NAME = 'Maya Alexandra Thompson-Reyes de la Fuente';

let app: AppSession;

const daysAgo = (n: number) => {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() - n, 10, 0, 0);
};

const invoke = (command: string, args: Record<string, unknown>) =>
  invokeHost(app.page, command, args);

const click = (label: string, scope?: string) => clickButton(app.page, label, scope);

const waitForText = (text: string, selector?: string) => waitForTextIn(app.page, text, selector);

const focusedText = () => app.page.evaluate(() => document.activeElement?.textContent ?? '');

beforeAll(async () => {
  mkdirSync(screenshots, { recursive: true });
  app = await launchApp({
    copyExecutable: false,
    setup: ({ dataDir }) => {
      mkdirSync(dataDir, { recursive: true });
      const at = '2026-01-01T09:00:00.000Z';
      writeFileSync(
        join(dataDir, 'desktop-state.json'),
        JSON.stringify({
          patients: [{ id: MAYA, name: NAME, age: null, notes: '', createdAt: at, updatedAt: at }],
          progress: [],
          activePatientId: null,
          settings: { shareAnonymousUsageData: true },
        }),
      );
    },
  });
});

afterAll(async () => {
  await app?.stop();
});

describe('the progress report handed over', () => {
  it('prints each practice day, the accuracy per prompt level and the client, and keeps the focus', async () => {
    // Three practice days: 1 of 2 at Verbal; 0 of 2 Independent (a 0% day); then 2 of 3.
    const trials: [number, string, string][] = [
      [3, 'correct', 'verbal'],
      [3, 'incorrect', 'verbal'],
      [2, 'incorrect', 'independent'],
      [2, 'no-response', 'independent'],
      [0, 'correct', 'independent'],
      [0, 'correct', 'independent'],
      [0, 'partly-correct', 'model'],
    ];
    // A goal set before today's trials: its latest day is today's, counted at Independent.
    await invoke('set_goal', {
      patientId: MAYA,
      levelId: 5,
      percent: 80,
      promptLevel: 'independent',
      days: 3,
      minTrials: 2,
    });
    for (const [ago, result, promptLevel] of trials) {
      const practisedAt = ago === 0 ? null : daysAgo(ago).toISOString();
      await invoke('record_trial', {
        patientId: MAYA,
        levelId: 5,
        result,
        promptLevel,
        practisedAt,
      });
    }
    await invoke('save_practice_note', {
      patientId: MAYA,
      day: dayKey(daysAgo(2)),
      note: 'Tired after a long school day',
    });

    await click('Open client');
    await click('Progress report');
    await waitForText('Day by day', '.progress-report');
    const form = '.report-client-details-form';
    await app.page.type(`${form} label:nth-of-type(2) input`, 'MT-0042');
    await click('Save client details');
    await waitForText("The client's details are saved.", form);
    await waitForText('Identifier: MT-0042', '.progress-report-body');
    await app.page.screenshot({ path: join(screenshots, 'progress-report-days.png') });

    // By keyboard: the focus lands on "Open PDF" once the PDF is saved.
    await app.page.focus('.progress-report-controls button');
    expect(await focusedText()).toBe('Save as PDF');
    await app.page.keyboard.press('Enter');
    await waitForText('Saved to', '.progress-report-saved');
    await app.page.waitForFunction(() => document.activeElement?.textContent === 'Open PDF', {
      timeout: 30_000,
    });
    const from = dayKey(daysAgo(29));
    const to = dayKey(daysAgo(0));
    const file = `progress-report-${from}-${to}.pdf`;
    expect(await app.page.$eval('.progress-report-saved-where > span', (s) => s.textContent)).toBe(
      `Saved to ${file} in ${NAME}'s folder`,
    );
    const path = await app.page.$eval('.progress-report-saved code', (c) => c.textContent!);
    expect(path).toBe(join(app.dataDir, 'patients', MAYA, file));

    const text = execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });
    writeFileSync(join(screenshots, 'progress-report-days.txt'), text);
    expect(text).toContain('Identifier: MT-0042');
    expect(text).toContain(`Report made on ${to}`);
    // The range stays whole beside the long name.
    expect(text).toContain(`${from} to ${to}`);
    const line = (ago: number, rest: string) =>
      new RegExp(`${dayKey(daysAgo(ago))}\\s+${rest.replace(/ /g, '\\s+')}`);
    expect(text).toMatch(line(3, '2 trials 50% Verbal 2'));
    expect(text).toMatch(
      line(2, '2 trials 0% Independent 2 Practice note: Tired after a long school day'),
    );
    expect(text).toMatch(line(0, '3 trials 67% Independent 2 · Model 1'));
    expect(text).toContain('Independent: 2 of 4 correct, 50%');
    expect(text).toContain('Verbal: 1 of 2 correct, 50%');
    expect(text).toContain('Model: 0 of 1 correct, 0%');
    const today = daysAgo(0).toLocaleDateString('en-US', { month: 'short', day: 'numeric' });
    expect(text).toContain(`Latest day: 67 % (2 of 3), ${today}`);
    // The signature is on the page of the last data, never alone.
    const pages = text.split('\f').filter((p) => p.trim() !== '');
    const signed = pages.findIndex((p) => p.includes("Clinician's signature"));
    expect(signed).toBe(pages.length - 1);
    expect(pages[signed]).toMatch(/No notes in this range|Notes/);
    execFileSync('pdftoppm', ['-png', '-r', '80', path, join(screenshots, 'progress-report-days')]);

    // Closing the report takes the focus back to "Progress report".
    await click('Close report');
    await app.page.waitForFunction(
      () => document.activeElement?.textContent === 'Progress report',
      { timeout: 30_000 },
    );
  });
});
