import { expect, it } from 'vitest';
import type { Page } from 'puppeteer-core';
import { launchApp } from './harness';

// The real window with the keyboard alone: a client is created, deleted through its dialog and
// opened, and the focus is where the next step needs it after each one.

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

async function shiftTab(page: Page): Promise<void> {
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
}

async function tabTo(page: Page, label: string, limit = 40): Promise<void> {
  for (let i = 0; i < limit; i++) {
    if ((await focused(page)) === label) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`Tab never reached ${label}; the focus is on ${await focused(page)}`);
}

const waitForText = (page: Page, text: string) =>
  page.waitForFunction((t) => document.body.innerText.includes(t), { timeout: 30_000 }, text);

it('creates, deletes and opens clients with the keyboard, the focus following each step', async () => {
  const app = await launchApp();
  const { page } = app;
  try {
    await waitForText(page, 'Select a client to begin');
    for (const name of ['Ada', 'Ben']) {
      await tabTo(page, '[Client name]');
      await page.keyboard.type(name);
      await tabTo(page, 'Create client');
      await page.keyboard.press('Enter');
      await waitForText(page, `${name}\n`);
      expect(await focused(page)).toBe('Create client');
    }

    await tabTo(page, 'Delete');
    await page.keyboard.press('Space');
    await page.waitForSelector('[role="dialog"]');
    expect(await focused(page)).toBe('Cancel');
    await page.keyboard.press('Tab');
    expect(await focused(page)).toBe('Yes, delete client');
    await page.keyboard.press('Tab');
    expect(await focused(page)).toBe('Cancel');
    await shiftTab(page);
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role="dialog"]', { hidden: true });
    // Ben was first: the focus goes on to Ada's "Delete" at once, and Ben's card, out of reach
    // while its files go, then leaves the list.
    const focusedCard = () =>
      page.evaluate(
        () => document.activeElement?.closest('article')?.querySelector('strong')?.textContent,
      );
    expect(await focusedCard()).toBe('Ada');
    expect(await focused(page)).toBe('Delete');
    await page.waitForFunction(
      () => document.querySelectorAll('article.client-list-card').length === 1,
      { timeout: 30_000 },
    );
    expect(await focusedCard()).toBe('Ada');
    expect(await focused(page)).toBe('Delete');

    await shiftTab(page);
    await shiftTab(page);
    expect(await focused(page)).toBe('Open client');
    await page.keyboard.press('Enter');
    await waitForText(page, 'Showing 100 of 100 not-done videos');
    expect(await focused(page)).toBe('Main Menu');
  } finally {
    await app.stop();
  }
});
