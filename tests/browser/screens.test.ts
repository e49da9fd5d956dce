import type { Browser, Page } from 'playwright-core';
import type { ViteDevServer } from 'vite';
import { launchChromium, startPageServer } from './browser-harness';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

// The clinician's road through client management and the library in browser mode: the page
// from the development server, its state in local storage.

type StoredState = {
  patients: Array<{ id: string; name: string; notes: string }>;
  activePatientId: string | null;
  settings: { shareAnonymousUsageData: boolean };
};

let vite: ViteDevServer;
let browser: Browser;
let page: Page;

const stored = () =>
  page.evaluate(
    () => JSON.parse(localStorage.getItem('ombrevo-desktop-state') ?? 'null') as StoredState,
  );
const button = (name: string) => page.getByRole('button', { name, exact: true });
const clientCard = (name: string) =>
  page.locator('.client-list-card').filter({ has: page.getByText(name, { exact: true }) });
const cardNumbers = () =>
  page.$$eval('.scenario-card img', (images) =>
    images.map((image) => Number(/level(\d+)\.png/.exec(image.getAttribute('src')!)![1])),
  );
const search = () => page.getByPlaceholder('Search title, prompt, or setting');

beforeAll(async () => {
  let url: string;
  ({ vite, url } = await startPageServer());
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1440, height: 920 } });
  await page.goto(url);
  await page.getByRole('heading', { name: 'Select a client to begin' }).waitFor();
});

afterAll(async () => {
  await browser?.close();
  await vite?.close();
});

describe('client management and library in Chromium', () => {
  it('creates, edits and opens clients and switches the usage setting', async () => {
    await page.getByPlaceholder('Client name').fill('Ada');
    await page.getByPlaceholder('Notes').fill('  Likes trains ');
    await button('Create client').click();
    await page.getByPlaceholder('Client name').fill('Ben');
    await button('Create client').click();
    await expect
      .poll(async () => page.locator('.client-list-card strong').allTextContents())
      .toEqual(['Ben', 'Ada']);
    expect((await stored()).patients.map((p) => [p.name, p.notes])).toEqual([
      ['Ben', ''],
      ['Ada', 'Likes trains'],
    ]);

    await clientCard('Ada').getByRole('button', { name: 'Edit' }).click();
    await page.getByPlaceholder('Client name').fill('Ada Lovelace');
    await button('Save changes').click();
    await expect.poll(async () => (await stored()).patients[1].name).toBe('Ada Lovelace');

    await page.getByText('Share anonymous usage data').click();
    await expect.poll(async () => (await stored()).settings.shareAnonymousUsageData).toBe(false);

    await clientCard('Ben').getByRole('button', { name: 'Open client' }).click();
    await page.getByText('Showing 100 of 100 not-done videos').waitFor();
    const { patients, activePatientId } = await stored();
    expect(activePatientId).toBe(patients[0].id);
  });

  it('shows the installed thumbnails by their bare file names', async () => {
    await expect
      .poll(() =>
        page.$$eval(
          'img.scenario-thumb-image',
          (images) =>
            (images as HTMLImageElement[]).filter((i) => i.complete && i.naturalWidth > 0).length,
        ),
      )
      .toBe(100);
    expect(await page.locator('img.scenario-thumb-image').first().getAttribute('src')).toBe(
      'level1.png',
    );
  });

  it('filters, searches and sorts the library', async () => {
    await search().fill('  classroom ');
    await page.getByText('Showing 26 of 100 not-done videos').waitFor();
    const settings = await page.$$eval('.scenario-card .chip-row > span:first-child', (chips) =>
      chips.map((chip) => chip.textContent),
    );
    expect(new Set(settings)).toEqual(new Set(['Classroom']));

    await search().fill('child peer');
    await page.getByText('Showing 34 of 100 not-done videos').waitFor();

    await search().fill('');
    await page.getByLabel('Difficulty').selectOption('3');
    await page.getByText('Showing 2 of 100 not-done videos').waitFor();
    expect(await cardNumbers()).toEqual([31, 68]);

    await page.getByLabel('Difficulty').selectOption('All');
    await page.getByLabel('Sort').selectOption('title');
    await page.getByText('Showing 100 of 100 not-done videos').waitFor();
    const titles = await page.locator('.scenario-card h3').allTextContents();
    const numbers = await cardNumbers();
    const sameTitle = (title: string) => numbers.filter((_, i) => titles[i] === title);
    expect(sameTitle('Are You Okay')).toEqual([47, 83]);
    expect(sameTitle("What's Your Name")).toEqual([37, 64]);
    expect(titles).toEqual([...titles].sort(new Intl.Collator('en').compare));
  });

  it('opens a scenario and comes back to the same library, then to client management', async () => {
    const firstCard = page.locator('.scenario-card').first();
    await firstCard.getByRole('button', { name: 'Open' }).click();
    await expect
      .poll(() => page.locator('.desktop-shell').getAttribute('class'))
      .toBe('desktop-shell detail-mode workspace-mode');
    await button('Back to video selection').click();
    await page.getByText('Showing 100 of 100 not-done videos').waitFor();
    expect(await page.getByLabel('Sort').inputValue()).toBe('title');
    await expect.poll(() => firstCard.getAttribute('class')).toContain('selected-card');

    await button('Main Menu').click();
    await page.getByRole('heading', { name: 'Select a client to begin' }).waitFor();
    await expect.poll(async () => (await stored()).activePatientId).toBeNull();
  });

  it('deletes a client after confirmation', async () => {
    await clientCard('Ada Lovelace').getByRole('button', { name: 'Delete' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('heading', { name: 'Delete Ada Lovelace?' }).waitFor();
    await dialog.getByRole('button', { name: 'Yes, delete client' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(async () => (await stored()).patients.map((p) => p.name)).toEqual(['Ben']);
  });
});
