import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { KeyInput } from 'puppeteer-core';
import { launchApp, repoRoot, type AppSession } from './harness';
import { clickButton, dayKey, invokeHost, waitForText as waitForTextIn } from './page-actions';

// Scoring as it was, in the real window: an earlier trial changed in place and the day's
// practice note kept, both read back from the host.

const screenshots = join(repoRoot, 'test-results', 'screenshots');
const EMIL = '3b8f1c2d-5e6a-4b7c-9d8e-0f1a2b3c4d5e';

let app: AppSession;

const invoke = (command: string, args: Record<string, unknown>) =>
  invokeHost(app.page, command, args);

const click = (label: string, scope?: string) => clickButton(app.page, label, scope);

const waitForText = (text: string, selector?: string) => waitForTextIn(app.page, text, selector);

const focusedLabel = () =>
  app.page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? '');

beforeAll(async () => {
  mkdirSync(screenshots, { recursive: true });
  app = await launchApp({
    copyExecutable: false,
    setup: ({ dataDir }) => {
      mkdirSync(dataDir, { recursive: true });
      const state = {
        patients: [
          {
            id: EMIL,
            name: 'Emil Trials',
            age: null,
            notes: '',
            createdAt: '2026-01-01T09:00:00.000Z',
            updatedAt: '2026-01-01T09:00:00.000Z',
          },
        ],
        progress: [],
        activePatientId: null,
        settings: { shareAnonymousUsageData: false },
      };
      writeFileSync(join(dataDir, 'desktop-state.json'), JSON.stringify(state));
    },
  });
});

afterAll(async () => {
  await app?.stop();
});

describe('scoring as it was, in the window', () => {
  it('changes an earlier trial and keeps the practice note of the day', async () => {
    await click('Open client');
    await click('Open', '.scenario-card:nth-child(3)');
    await waitForText('Video 3:');
    await app.page.focus('.trial-result-correct');
    for (const key of '134') await app.page.keyboard.press(key as KeyInput);
    await waitForText('1 of 3 correct today, 33%', '.trials-figure');

    // The first trial, by keyboard: Change, a new result, a note with digits, Enter.
    await app.page.focus('.trials-today li:nth-child(1) .trials-change');
    await app.page.keyboard.press('Enter');
    await app.page.waitForSelector('.trials-edit select:focus');
    await app.page.keyboard.press('ArrowDown'); // Correct -> Partly correct
    await app.page.focus('.trials-edit input');
    await app.page.keyboard.type('needed 2 reminders');
    await app.page.keyboard.press('Enter');
    await waitForText('0 of 3 correct today, 0%', '.trials-figure');
    await app.page.waitForFunction(
      () =>
        document.activeElement?.getAttribute('aria-label') === 'Change trial 1 (Partly correct)',
      { timeout: 30_000 },
    );

    // Escape leaves the second trial as it was.
    await app.page.focus('.trials-today li:nth-child(2) .trials-change');
    await app.page.keyboard.press('Enter');
    await app.page.waitForSelector('.trials-edit select:focus');
    await app.page.keyboard.press('ArrowDown');
    await app.page.keyboard.press('Escape');
    await app.page.waitForFunction(() => !document.querySelector('.trials-edit'), {
      timeout: 30_000,
    });
    expect(await focusedLabel()).toBe('Change trial 2 (Incorrect)');

    const trials = (await invoke('list_trials', { patientId: EMIL })) as {
      result: string;
      promptLevel: string;
      note: string | null;
      levelId: number;
    }[];
    expect(trials.map((t) => [t.levelId, t.result, t.note])).toEqual([
      [3, 'partly-correct', 'needed 2 reminders'],
      [3, 'incorrect', null],
      [3, 'no-response', null],
    ]);

    // The practice note of today: digits typed in it are text, not scores.
    await app.page.type('.trials-practice-note input', 'Tired after school, 1 break');
    await app.page.keyboard.press('Enter');
    await waitForText('Practice note saved.', '.trials-practice-note');
    expect(await invoke('list_practice_notes', { patientId: EMIL })).toEqual([
      { day: dayKey(new Date()), note: 'Tired after school, 1 break' },
    ]);
    expect(await app.page.$$eval('.trials-today li', (items) => items.length)).toBe(3);
    await app.page.evaluate(() => document.querySelector('.trials-panel')!.scrollIntoView());
    await app.page.screenshot({ path: join(screenshots, 'trials-change.png') });

    // Another scenario of the same day shows the client's note of that day again.
    await click('Back to video selection');
    await click('Open', '.scenario-card:nth-child(5)');
    await waitForText('Video 5:');
    await app.page.waitForFunction(
      () =>
        document.querySelector<HTMLInputElement>('.trials-practice-note input')?.value ===
        'Tired after school, 1 break',
      { timeout: 30_000 },
    );
  });
});
