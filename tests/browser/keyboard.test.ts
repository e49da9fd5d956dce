import type { Browser, Page } from 'playwright-core';
import type { ViteDevServer } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, startPageServer } from './browser-harness';

// The clinician's road with the keyboard alone (Tab, Shift+Tab, Enter, Space and typing), in
// browser mode: after each step the focus is where the next step needs it.
const WAIT = { timeout: 60_000 };

let vite: ViteDevServer;
let url: string;
let browser: Browser;

/** What has the focus: a control's label, a field's placeholder, or the page itself. */
function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    if (!element || element === document.body) return '(page)';
    if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) {
      return element.type === 'checkbox' ? '(checkbox)' : `[${element.placeholder}]`;
    }
    return (element.textContent ?? '').trim();
  });
}

/** Presses Tab (or Shift+Tab) until `label` has the focus; fails after `limit` presses. */
async function tabTo(page: Page, label: string, { back = false, limit = 40 } = {}) {
  for (let i = 0; i < limit; i++) {
    if ((await focused(page)) === label) return;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  }
  throw new Error(`Tab never reached ${label}; the focus is on ${await focused(page)}`);
}

/** The card of the client whose focused control is in it. */
const focusedCard = (page: Page) =>
  page.evaluate(
    () => document.activeElement?.closest('article')?.querySelector('strong')?.textContent,
  );

beforeAll(async () => {
  ({ vite, url } = await startPageServer());
  browser = await launchChromium([
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
    '--autoplay-policy=no-user-gesture-required',
  ]);
});

afterAll(async () => {
  await browser?.close();
  await vite?.close();
});

describe('keyboard only, in Chromium', () => {
  it('creates, edits, deletes and opens clients, with dialogs that hold the focus', async () => {
    const page = await browser.newPage({ viewport: { width: 1440, height: 920 } });
    try {
      await page.goto(url);
      await page.getByRole('heading', { name: 'Select a client to begin' }).waitFor();
      for (const name of ['Ada', 'Ben', 'Cy']) {
        await tabTo(page, '[Client name]');
        await page.keyboard.type(name);
        await tabTo(page, 'Create client');
        await page.keyboard.press('Enter');
        await page.locator('.client-list-card strong', { hasText: name }).waitFor();
        expect(await focused(page)).toBe('Create client');
      }

      // Edit: the name field takes the focus.
      await tabTo(page, 'Edit');
      expect(await focusedCard(page)).toBe('Cy');
      await page.keyboard.press('Enter');
      expect(await focused(page)).toBe('[Client name]');
      await page.keyboard.press('End');
      await page.keyboard.type('rus');
      await tabTo(page, 'Save changes');
      await page.keyboard.press('Space');
      await page.locator('.client-list-card strong', { hasText: 'Cyrus' }).waitFor();

      // Delete Cyrus (the first card): the dialog takes the focus on "Cancel" and keeps it.
      await tabTo(page, 'Delete');
      expect(await focusedCard(page)).toBe('Cyrus');
      await page.keyboard.press('Enter');
      await page.getByRole('dialog').waitFor();
      expect(await focused(page)).toBe('Cancel');
      const stops: string[] = [];
      for (let i = 0; i < 3; i++) {
        await page.keyboard.press('Tab');
        stops.push(await focused(page));
      }
      expect(stops).toEqual(['Yes, delete client', 'Cancel', 'Yes, delete client']);
      await page.keyboard.press('Shift+Tab');
      expect(await focused(page)).toBe('Cancel');
      // "Cancel" returns the focus to the button that opened the dialog.
      await page.keyboard.press('Enter');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
      expect(await focused(page)).toBe('Delete');
      expect(await focusedCard(page)).toBe('Cyrus');
      // Confirmed: the focus goes to the same button of the next client.
      await page.keyboard.press('Enter');
      await tabTo(page, 'Yes, delete client');
      await page.keyboard.press('Enter');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
      expect(await focused(page)).toBe('Delete');
      expect(await focusedCard(page)).toBe('Ben');

      // Open a client: the workspace's first control has the focus, not the page.
      await tabTo(page, 'Open client', { back: true });
      await page.keyboard.press('Enter');
      await page.getByText('Showing 100 of 100 not-done videos').waitFor();
      expect(await focused(page)).toBe('Main Menu');
      await page.keyboard.press('Enter');
      await page.getByRole('heading', { name: 'Select a client to begin' }).waitFor();
      expect(await focused(page)).not.toBe('(page)');
    } finally {
      await page.close();
    }
  });

  it('records, combines and saves a take, the focus on each next step', async () => {
    const page = await browser.newPage({ viewport: { width: 1440, height: 920 } });
    try {
      await page.goto(new URL('tests/browser/level-page.html', url).href);
      await page.getByRole('button', { name: 'Ready to record' }).waitFor();
      await tabTo(page, 'Ready to record');
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Start recording' }).waitFor(WAIT);
      expect(await focused(page)).toBe('Start recording');
      await page.keyboard.press('Space');
      await page.getByRole('button', { name: 'Stop recording' }).waitFor(WAIT);
      expect(await focused(page)).toBe('Stop recording');
      await expect
        .poll(() => page.locator('.recording-indicator-time').textContent(), WAIT)
        .toBe('0:02');
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Combine Videos' }).waitFor(WAIT);
      expect(await focused(page)).toBe('Combine Videos');
      expect(await page.locator('.recording-indicator [aria-live]').textContent()).toBe(
        'Recording stopped',
      );
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Save Combo' }).waitFor(WAIT);
      expect(await focused(page)).toBe('Save Combo');
      await page.keyboard.press('Enter');
      await expect.poll(() => page.evaluate(() => window.levelProbes.saves.length), WAIT).toBe(1);
      await expect.poll(() => focused(page), WAIT).not.toBe('(page)');
    } finally {
      await page.close();
    }
  });
});
