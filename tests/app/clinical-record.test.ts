import { execFileSync } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { KeyInput } from 'puppeteer-core';
import { launchApp, repoRoot, type AppSession, type HostWindow } from './harness';
import { clickButton, dayKey, waitForText as waitForTextIn } from './page-actions';

// The clinical record in the real window: trials scored in the level detail, the progress
// report saved as a PDF by the engine, and the trials gone with their client.

const screenshots = join(repoRoot, 'test-results', 'screenshots');
const installedThumbs = join(repoRoot, 'build', 'public', 'assets', 'scenario-thumbs');
const DORA = '7c1e2a3b-4d5f-4a6b-8c7d-9e0f1a2b3c4d';

let app: AppSession;
let poster: string;

const click = (label: string, scope?: string) => clickButton(app.page, label, scope);

const waitForText = (text: string, selector?: string) => waitForTextIn(app.page, text, selector);

/** Scores one trial with the key of its result while the Trials region has focus. */
async function score(keys: string, figure: string) {
  for (const key of keys) {
    const before = await app.page.$$eval('.trials-today li', (items) => items.length);
    await app.page.focus('.trials-results button');
    await app.page.keyboard.press(key as KeyInput);
    await app.page.waitForFunction(
      (n) => document.querySelectorAll('.trials-today li').length === n,
      { timeout: 30_000 },
      before + 1,
    );
  }
  await waitForText(figure, '.trials-figure');
}

async function listTrials(): Promise<unknown[]> {
  return app.page.evaluate(
    (id) =>
      (window as unknown as HostWindow).__OMBREVO_HOST__.invoke('list_trials', {
        patientId: id,
      }) as Promise<unknown[]>,
    DORA,
  );
}

beforeAll(async () => {
  mkdirSync(screenshots, { recursive: true });
  app = await launchApp({
    copyExecutable: false,
    setup: ({ dataDir }) => {
      const folder = join(dataDir, 'patients', DORA);
      mkdirSync(folder, { recursive: true });
      poster = join(folder, 'level-1-composite-poster-1.png');
      copyFileSync(join(installedThumbs, 'level1.png'), poster);
      const state = {
        patients: [
          {
            id: DORA,
            name: 'Dora Report',
            age: null,
            notes: '',
            createdAt: '2026-01-01T09:00:00.000Z',
            updatedAt: '2026-01-01T09:00:00.000Z',
          },
        ],
        progress: [
          {
            patientId: DORA,
            levelId: 1,
            // Not done, so that it stays first on the To Do tab; its poster shows in the report.
            completed: false,
            lastPracticedAt: '2026-02-03T10:00:00.000Z',
            recordingPath: null,
            recordingMimeType: null,
            compositePath: null,
            compositeMimeType: null,
            compositePosterPath: poster,
          },
        ],
        activePatientId: null,
        settings: { shareAnonymousUsageData: true },
      };
      writeFileSync(join(dataDir, 'desktop-state.json'), JSON.stringify(state));
    },
  });
});

afterAll(async () => {
  await app?.stop();
});

describe('clinical record in the window', () => {
  it('scores ten trials with ten key presses, the focus staying where it was', async () => {
    await click('Open client');
    await click('Open', '.scenario-card:nth-child(3)');
    await waitForText('Video 3:');
    await app.page.focus('.trial-result-correct');
    for (const key of '1234123412') await app.page.keyboard.press(key as KeyInput);
    await app.page.waitForFunction(
      () => document.querySelectorAll('.trials-today li').length === 10,
      { timeout: 30_000 },
    );
    await waitForText('3 of 10 correct today, 30%', '.trials-figure');
    expect(await app.page.evaluate(() => document.activeElement?.className)).toContain(
      'trial-result-correct',
    );
    // Undo keeps the focus on itself, so the next key still scores.
    await app.page.focus('.trials-undo');
    await app.page.keyboard.press('Enter');
    await waitForText('Undo last trial (Correct)', '.trials-undo');
    expect(await app.page.evaluate(() => document.activeElement?.className)).toContain(
      'trials-undo',
    );
    await app.page.keyboard.press('1');
    await waitForText('4 of 10 correct today, 40%', '.trials-figure');

    // The next test starts from a client without trials.
    const trials = (await listTrials()) as { id: number }[];
    expect(trials).toHaveLength(10);
    for (const { id } of trials) {
      await app.page.evaluate(
        (patientId, trialId) =>
          (window as unknown as HostWindow).__OMBREVO_HOST__.invoke('delete_trial', {
            patientId,
            id: trialId,
          }),
        DORA,
        id,
      );
    }
    await click('Back to client management');
  });

  it('sets a goal, sees it mastered while scoring, and finds the scenario marked in the library', async () => {
    await click('Open client');
    await click('Open', '.scenario-card:nth-child(4)');
    await waitForText('Video 4:');
    await click('Set a goal');
    const field = async (label: string, value: string) => {
      const handle = await app.page.waitForSelector(
        `xpath/.//label[span[text()="${label}"]]//input`,
      );
      await handle!.click({ count: 3 });
      await handle!.type(value);
    };
    await field('Consecutive practice days', '1');
    await field('Trials per day, at least', '2');
    await click('Save goal');
    await waitForText('Not started', '.trials-goal');
    // A digit typed into the goal's numbers is no score; the key 1 then scores from the region.
    expect(await app.page.$$eval('.trials-today li', (items) => items.length)).toBe(0);
    await app.page.focus('.trial-result-correct');
    await app.page.keyboard.press('1');
    await waitForText('In progress: 0 of 1 days met', '.trials-goal');
    await app.page.keyboard.press('1');
    await waitForText('Mastered on ', '.trials-goal');
    await app.page.evaluate(() => document.querySelector('.trials-panel')!.scrollIntoView());
    await app.page.screenshot({ path: join(screenshots, 'trials-goal.png') });

    const goals = (await app.page.evaluate(
      (id) =>
        (window as unknown as HostWindow).__OMBREVO_HOST__.invoke('list_goals', { patientId: id }),
      DORA,
    )) as { levelId: number; status: string; masteredOn: string; baseline: unknown }[];
    expect(goals).toMatchObject([
      { levelId: 4, status: 'mastered', masteredOn: dayKey(new Date()) },
    ]);
    expect(goals[0].baseline).toEqual({ day: dayKey(new Date()), trials: 2, correct: 2 });

    await click('Back to video selection');
    await app.page.waitForFunction(
      () =>
        document.querySelector('.scenario-card:nth-child(4) .scenario-mastered-mark')
          ?.textContent === 'Mastered',
      { timeout: 30_000 },
    );
    await app.page.select('.goal-filter select', 'mastered');
    await app.page.waitForFunction(
      () => document.querySelectorAll('.scenario-grid .scenario-card').length === 1,
      { timeout: 30_000 },
    );
    await app.page.screenshot({ path: join(screenshots, 'library-mastered.png') });
    await app.page.select('.goal-filter select', 'all');

    // The next test counts its own trials only.
    for (const { id } of (await listTrials()) as { id: number }[]) {
      await app.page.evaluate(
        (patientId, trialId) =>
          (window as unknown as HostWindow).__OMBREVO_HOST__.invoke('delete_trial', {
            patientId,
            id: trialId,
          }),
        DORA,
        id,
      );
    }
    await click('Main Menu');
  });

  it('scores trials, saves the progress report as a PDF and deletes the trials with the client', async () => {
    await click('Open client');
    await click('Open', '.scenario-card:nth-child(1)');
    await waitForText('Video 1:');
    // Scenario 1: partly correct (by mouse, with a note), then by key correct, correct,
    // incorrect, correct: 3 of 5.
    await app.page.type('.trials-field input', 'Greeted the waiter first');
    await app.page.click('.trial-result-partly-correct');
    await app.page.waitForFunction(
      () => document.querySelectorAll('.trials-today li').length === 1,
    );
    await score('1131', '3 of 5 correct today, 60%');
    await app.page.screenshot({ path: join(screenshots, 'trials-region.png') });

    await click('Back to video selection');
    await click('Open', '.scenario-card:nth-child(2)');
    await waitForText('Video 2:');
    await score('134', '1 of 3 correct today, 33%');
    await click('Back to video selection');

    await click('Progress report');
    const today = new Date();
    const from = dayKey(new Date(today.getFullYear(), today.getMonth(), today.getDate() - 29));
    const to = dayKey(today);
    await waitForText(`${from} to ${to}`, '.progress-report');
    await waitForText('Greeted the waiter first', '.progress-report');
    // "Your details", typed once, head the report and its PDF.
    await app.page.type('.report-your-details label:nth-of-type(1) input', 'Dr. Ana Ruiz');
    await app.page.type('.report-your-details label:nth-of-type(2) input', 'Speech & Co');
    await click('Save details');
    await waitForText('Your details are saved.', '.report-your-details');
    await waitForText(
      `Prepared by Dr. Ana Ruiz, Speech & Co · Report made on ${to}`,
      '.progress-report',
    );
    await app.page.screenshot({ path: join(screenshots, 'progress-report.png') });
    const started = Date.now();
    await click('Save as PDF');
    await waitForText('Saved to', '.progress-report');
    const saveMs = Date.now() - started;
    const path = await app.page.$eval('.progress-report-saved code', (c) => c.textContent!);
    expect(path).toBe(join(app.dataDir, 'patients', DORA, `progress-report-${from}-${to}.pdf`));
    expect(statSync(path).mode & 0o777).toBe(0o600);
    console.log(`progress report PDF written in ${saveMs} ms`);

    const text = execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });
    writeFileSync(join(screenshots, 'progress-report-pdf.txt'), text);
    expect(text).toContain('Progress report: Dora Report');
    expect(text).toContain(`${from} to ${to}`);
    expect(text).toMatch(/Page 1 of \d/);
    const scenario1 = text.slice(text.indexOf('Video 1:'), text.indexOf('Video 2:'));
    const scenario2 = text.slice(text.indexOf('Video 2:'), text.indexOf('Prompt levels used'));
    expect(scenario1).toContain('3 of 5 correct');
    expect(scenario1).toContain('60%');
    expect(scenario2).toContain('1 of 3 correct');
    expect(scenario2).toContain('33%');
    expect(text).toContain('50%'); // 4 of 8 overall
    expect(text).toContain('Greeted the waiter first');
    expect(text).toContain("Clinician's signature");
    expect(text).toContain(`Prepared by Dr. Ana Ruiz, Speech & Co · Report made on ${to}`);
    expect(
      await app.page.evaluate(() =>
        (window as unknown as HostWindow).__OMBREVO_HOST__.invoke('load_report_details'),
      ),
    ).toEqual({ clinicianName: 'Dr. Ana Ruiz', practiceName: 'Speech & Co' });
    // The goals come first: the one set in the test before.
    const goalsAt = text.indexOf('Goals');
    expect(goalsAt).toBeGreaterThan(-1);
    expect(goalsAt).toBeLessThan(text.indexOf('Practice days'));
    // Its trials were deleted after it was mastered: the status follows the trials kept.
    expect(text.slice(goalsAt)).toMatch(
      /Video 4: Birthday Cupcake\s+At least 80 % correct[\s\S]*Not started/,
    );
    execFileSync('pdftoppm', [
      '-png',
      '-r',
      '60',
      '-f',
      '1',
      '-l',
      '1',
      '-singlefile',
      path,
      join(screenshots, 'progress-report-pdf-page1'),
    ]);

    // A second save never replaces the first.
    await click('Save as PDF');
    await waitForText(`progress-report-${from}-${to}-1.pdf`, '.progress-report');

    expect(await listTrials()).toHaveLength(8);

    // The range's trials as CSV, beside the PDF: a formula-looking note stays text.
    await app.page.evaluate(
      (id) =>
        (window as unknown as HostWindow).__OMBREVO_HOST__.invoke('record_trial', {
          patientId: id,
          levelId: 2,
          result: 'incorrect',
          promptLevel: 'model',
          note: '=HYPERLINK("http://x", "Ça, va")',
        }),
      DORA,
    );
    await click('Export trials (CSV)');
    await waitForText('Trials saved to', '.progress-report');
    const csvPath = await app.page.$eval('.progress-report-csv-saved code', (c) => c.textContent!);
    expect(csvPath).toBe(join(app.dataDir, 'patients', DORA, `trials-${from}-${to}.csv`));
    expect(statSync(csvPath).mode & 0o777).toBe(0o600);
    const bytes = readFileSync(csvPath);
    expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    const rows = bytes.subarray(3).toString('utf8').split('\r\n');
    expect(rows[0]).toBe('Date,Time,Scenario,Title,Result,Prompt level,Note,Goal phase');
    expect(rows).toHaveLength(1 + 9 + 1); // header, nine trials, the last line's end
    expect(rows.filter((row) => row.includes('Greeted the waiter first'))).toHaveLength(1);
    expect(rows[9]).toContain(`"'=HYPERLINK(""http://x"", ""Ça, va"")"`);
    await click('Close report');
    await click('Main Menu');
    await click('Delete');
    await click('Yes, delete client');
    await app.page.waitForFunction(() => !document.body.textContent!.includes('Dora Report'), {
      timeout: 30_000,
    });
    expect(await listTrials()).toEqual([]);
    // The saved reports went with the client's folder.
    await expect
      .poll(() => existsSync(join(app.dataDir, 'patients', DORA)), { timeout: 30_000 })
      .toBe(false);
    expect(
      await app.page.evaluate(
        (id) =>
          (window as unknown as HostWindow).__OMBREVO_HOST__.invoke('list_goals', {
            patientId: id,
          }),
        DORA,
      ),
    ).toEqual([]);
  });
});
