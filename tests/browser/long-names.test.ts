import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import type { ViteDevServer } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, repoRoot, startPageServer } from './browser-harness';

// A client name of any length leaves every button of every screen within reach: each one is in
// the viewport, or comes into it by scrolling its own container, and is then not covered.
const screenshotDir = join(repoRoot, 'test-results/screenshots');

const words = (length: number) => 'Alexandria Montgomery '.repeat(length).slice(0, length).trim();
const names: Array<[string, string]> = [
  ['5,000 characters of words', words(5000)],
  ['5,000 characters in one word', 'W'.repeat(5000)],
  ['60 characters', words(60)],
];
const windows = [
  { width: 1440, height: 920 },
  { width: 900, height: 700 },
];

let vite: ViteDevServer;
let url: string;
let browser: Browser;

function stateWith(name: string) {
  const at = '2026-01-02T10:00:00.000Z';
  return {
    patients: [
      {
        id: '11111111-1111-4111-8111-111111111111',
        name,
        age: null,
        notes: name,
        createdAt: at,
        updatedAt: at,
      },
      {
        id: '22222222-2222-4222-8222-222222222222',
        name: 'Ben',
        age: null,
        notes: '',
        createdAt: at,
        updatedAt: at,
      },
    ],
    progress: [],
    activePatientId: null,
    settings: { shareAnonymousUsageData: true },
  };
}

/** Buttons that cannot be reached: after scrolling each into view, its centre shows another element. */
async function unreachableButtons(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    const buttons = [...document.querySelectorAll('button')].filter(
      (b) => b.getClientRects().length > 0 && !b.closest('[inert]'),
    );
    for (const button of buttons) {
      // Scrolls the button's own scrolling containers (and the page) to bring it to the middle.
      button.scrollIntoView({ block: 'center', inline: 'center' });
      const box = button.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + Math.min(box.height / 2, 20);
      const inside = x >= 0 && y >= 0 && x < innerWidth && y < innerHeight;
      const hit = inside ? document.elementFromPoint(x, y) : null;
      if (!hit || !button.contains(hit)) {
        out.push(`${(button.textContent ?? '').slice(0, 40)} at ${Math.round(x)},${Math.round(y)}`);
      }
    }
    return out;
  });
}

beforeAll(async () => {
  mkdirSync(screenshotDir, { recursive: true });
  ({ vite, url } = await startPageServer());
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await vite?.close();
});

describe.each(windows)('a window of $width x $height', (viewport) => {
  it.each(names)('%s', async (label, name) => {
    const page = await browser.newPage({ viewport });
    try {
      await page.addInitScript(
        (stored) => {
          localStorage.setItem('ombrevo-desktop-state', stored);
        },
        JSON.stringify(stateWith(name)),
      );
      await page.goto(url);
      const button = (text: string) => page.getByRole('button', { name: text, exact: true });
      const shot = (screen: string) =>
        page.screenshot({
          path: join(
            screenshotDir,
            `long-name-${viewport.width}-${label.replace(/\W+/g, '-')}-${screen}.png`,
          ),
        });

      const steps: Array<[string, () => Promise<void>]> = [
        ['clients', () => page.getByRole('heading', { name: 'Open a client workspace' }).waitFor()],
        [
          'delete-client',
          async () => {
            await button('Delete').first().click();
            await page.getByRole('dialog').waitFor();
          },
        ],
        [
          'workspace',
          async () => {
            await button('Cancel').click();
            await button('Open client').first().click();
            await page.getByText('Showing 100 of 100 not-done videos').waitFor();
            // The heading keeps to two lines (line height 1) and has the whole name.
            const heading = page.locator('.workspace-topbar-heading h1');
            const { height, fontSize } = await heading.evaluate((h) => ({
              height: h.getBoundingClientRect().height,
              fontSize: parseFloat(getComputedStyle(h).fontSize),
            }));
            expect(height).toBeLessThanOrEqual(2.2 * fontSize); // two lines and room for descenders
            expect(await heading.textContent()).toBe(name);
          },
        ],
        [
          'level-detail',
          async () => {
            await button('Open').first().click();
            await page.locator('.detail-screen-active').waitFor();
          },
        ],
      ];
      for (const [screen, reach] of steps) {
        await reach();
        expect(await unreachableButtons(page), screen).toEqual([]);
        await shot(screen);
      }
    } finally {
      await page.close();
    }
  });
});
