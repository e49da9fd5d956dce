import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { build, preview, type PreviewServer } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, repoRoot } from './browser-harness';

// The built page draws client management from the style inline in index.html alone exactly as
// with the whole style sheet: every computed style of every element on screen and every pixel
// are the same, so nothing changes when the sheet arrives after the first paint.

const SHEET = '/assets/index-9J3Ew7Zn.css';
const state = {
  patients: [
    { id: 'a', name: 'Ada Lovelace', notes: 'Likes trains' },
    { id: 'b', name: 'Ben', notes: '' },
  ].map((client) => ({
    ...client,
    age: null,
    createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z',
  })),
  progress: [
    { patientId: 'a', levelId: 3, completed: true, lastPracticedAt: '2026-02-03T10:00:00.000Z' },
  ],
  activePatientId: null,
  settings: { shareAnonymousUsageData: true },
};

let outDir: string;
let server: PreviewServer;
let browser: Browser;

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'first-screen-style-'));
  await build({
    root: repoRoot,
    configFile: resolve(repoRoot, 'vite.config.ts'),
    logLevel: 'error',
    build: { outDir, emptyOutDir: true },
  });
  server = await preview({
    root: repoRoot,
    configFile: resolve(repoRoot, 'vite.config.ts'),
    logLevel: 'error',
    build: { outDir },
    preview: { host: '127.0.0.1', port: 0, strictPort: false },
  });
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

type DrawnStyle = { element: string; values: Record<string, string> };

/** Every computed style of each element that is drawn, in document order. */
function drawnStyles(page: Page): Promise<DrawnStyle[]> {
  return page.evaluate(() =>
    [...document.body.querySelectorAll('*')]
      .filter((element) => element.getClientRects().length > 0)
      .map((element) => {
        const style = getComputedStyle(element);
        const values = Object.fromEntries(
          [...style].map((name) => [name, style.getPropertyValue(name)]),
        );
        return { element: `${element.tagName.toLowerCase()}.${element.className}`, values };
      }),
  );
}

/** "element property: a | b" for each value that differs. */
function differences(a: DrawnStyle[], b: DrawnStyle[]): string[] {
  const found = a.flatMap((style, index) =>
    Object.keys({ ...style.values, ...b[index]?.values })
      .filter((name) => style.values[name] !== b[index]?.values[name])
      .map((name) => `${style.element} ${name}: ${style.values[name]} | ${b[index]?.values[name]}`),
  );
  return a.length === b.length ? found : [...found, `${a.length} elements | ${b.length}`];
}

async function clientManagement(width: number, height: number, withSheet: boolean) {
  const page = await browser.newPage({ viewport: { width, height } });
  if (!withSheet) await page.route(`**${SHEET}`, (route) => route.abort());
  await page.addInitScript((stored) => {
    localStorage.setItem('ombrevo-desktop-state', stored);
  }, JSON.stringify(state));
  await page.goto(server.resolvedUrls!.local[0]);
  await page.getByRole('heading', { name: 'Select a client to begin' }).waitFor();
  if (withSheet) {
    // The sheet applies once its load has switched it to all media; the inline copy then goes.
    await page.waitForFunction(
      (sheet) =>
        [...document.styleSheets].some(
          (s) => s.href?.endsWith(sheet) && s.media.mediaText === 'all',
        ) && document.getElementById('first-screen-style') === null,
      SHEET,
    );
  }
  const result = { styles: await drawnStyles(page), picture: await page.screenshot() };
  await page.close();
  return result;
}

describe('the first screen before the style sheet arrives', () => {
  it('links the whole sheet without waiting for it and carries its first-screen rules inline', () => {
    const html = readFileSync(join(outDir, 'index.html'), 'utf8');
    expect(html).toContain(`<link rel="stylesheet" crossorigin href="${SHEET}" media="print"`);
    const inline = /<style id="first-screen-style">([\s\S]*)<\/style>/.exec(html)?.[1] ?? '';
    expect(inline).toContain('.client-list-card{');
    // Only what the first screens need: the library's and the level detail's rules stay out.
    expect(inline).not.toContain('.scenario-card{');
    expect(inline.length).toBeLessThan(readFileSync(join(outDir, SHEET)).length / 2);
  });

  it.each([
    ['a large window', 1440, 920],
    ['a narrow, short window', 900, 700],
  ])('draws client management the same in %s', async (_name, width, height) => {
    const inlineOnly = await clientManagement(width, height, false);
    const whole = await clientManagement(width, height, true);
    expect(inlineOnly.styles.length).toBeGreaterThan(20);
    expect(differences(inlineOnly.styles, whole.styles)).toEqual([]);
    expect(inlineOnly.picture.equals(whole.picture)).toBe(true);
  });
});
