import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, makeClip, repoRoot, type AppSession } from './harness';

// Client management and the client workspace in the real window, against the host, with the
// build's installed scenario media. Screenshots go to test-results/screenshots.

const screenshots = join(repoRoot, 'test-results', 'screenshots');
const installedThumbs = join(repoRoot, 'build', 'public', 'assets', 'scenario-thumbs');
const CARA = '5b0f3c1e-8a52-4d7e-9c61-2f4a7d9e0b13';
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const ISO = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

type StateFile = {
  patients: Array<Record<string, unknown> & { id: string; name: string }>;
  progress: Array<Record<string, unknown>>;
  activePatientId: string | null;
  settings: { shareAnonymousUsageData: boolean };
};

let app: AppSession;
let caraFiles: string[];

const stateFile = () => join(app.dataDir, 'desktop-state.json');

/** The state file once it passes `check`; the page saves without waiting, so poll for it. */
async function savedState(check: (state: StateFile) => boolean): Promise<StateFile> {
  const deadline = Date.now() + 20_000;
  let last = '';
  for (;;) {
    try {
      last = readFileSync(stateFile(), 'utf8');
      const state = JSON.parse(last) as StateFile;
      if (check(state)) return state;
    } catch {
      // not written yet, or being replaced
    }
    if (Date.now() > deadline) throw new Error(`state file never matched:\n${last}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Clicks the button whose text is exactly `label`, inside the first element matching `scope`. */
async function click(label: string, scope = 'body'): Promise<void> {
  await app.page.waitForFunction(
    (text, selector) =>
      [...(document.querySelector(selector)?.querySelectorAll('button') ?? [])].some(
        (b) => b.textContent === text,
      ),
    { timeout: 20_000 },
    label,
    scope,
  );
  await app.page.evaluate(
    (text, selector) => {
      const buttons = [...document.querySelector(selector)!.querySelectorAll('button')];
      buttons.find((b) => b.textContent === text)!.click();
    },
    label,
    scope,
  );
}

const waitForText = (text: string) =>
  app.page.waitForFunction(
    (t) => document.body.textContent!.includes(t),
    { timeout: 20_000 },
    text,
  );

const textOf = (selector: string) =>
  app.page.$eval(selector, (element) => (element as HTMLElement).innerText);

async function shoot(name: string): Promise<void> {
  // Two frames, so the last change is painted.
  await app.page.evaluate(
    () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))),
  );
  await app.page.screenshot({ path: join(screenshots, `${name}.png`), fullPage: false });
}

async function typeInto(selector: string, text: string) {
  await app.page.click(selector);
  await app.page.type(selector, text);
}

beforeAll(async () => {
  mkdirSync(screenshots, { recursive: true });
  app = await launchApp({
    copyExecutable: false,
    setup: async ({ dataDir }) => {
      // A stored client with one saved combined video (video and poster) and one recording.
      const folder = join(dataDir, 'patients', CARA);
      caraFiles = [
        join(folder, 'level-2-composite-1.mp4'),
        join(folder, 'level-2-composite-poster-1.png'),
        join(folder, 'level-5-recording-1.mp4'),
        join(folder, 'level-7-composite-1.mp4'),
      ];
      await makeClip(caraFiles[0], 2);
      copyFileSync(join(installedThumbs, 'level2.png'), caraFiles[1]);
      await makeClip(caraFiles[2], 1);
      await makeClip(caraFiles[3], 2);
      const state: StateFile = {
        patients: [
          {
            id: CARA,
            name: 'Cara Stored',
            age: null,
            notes: 'Stored before start',
            createdAt: '2026-01-01T09:00:00.000Z',
            updatedAt: '2026-01-01T09:00:00.000Z',
          },
        ],
        progress: [
          {
            patientId: CARA,
            levelId: 2,
            completed: true,
            lastPracticedAt: '2026-02-03T10:00:00.000Z',
            recordingPath: null,
            recordingMimeType: null,
            compositePath: caraFiles[0],
            compositeMimeType: 'video/mp4',
            compositePosterPath: caraFiles[1],
          },
          {
            patientId: CARA,
            levelId: 5,
            completed: false,
            lastPracticedAt: null,
            recordingPath: caraFiles[2],
            recordingMimeType: 'video/mp4',
            compositePath: null,
            compositeMimeType: null,
            compositePosterPath: null,
          },
          {
            patientId: CARA,
            levelId: 7,
            completed: true,
            lastPracticedAt: '2026-01-05T10:00:00.000Z',
            recordingPath: null,
            recordingMimeType: null,
            compositePath: caraFiles[3],
            compositeMimeType: 'video/mp4',
            compositePosterPath: null,
          },
        ],
        activePatientId: CARA,
        settings: { shareAnonymousUsageData: true },
      };
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(join(dataDir, 'desktop-state.json'), JSON.stringify(state));
    },
  });
  await waitForText('Select a client to begin');
});

afterAll(async () => {
  await app?.stop();
});

describe('client management and workspace in the window', () => {
  it('creates, edits, opens and closes clients, saving the state after each step', async () => {
    // Every start opens on client management, whatever client the file names.
    expect(await textOf('.client-list-card')).toContain(
      `3 completed · ${new Date('2026-02-03T10:00:00.000Z').toLocaleDateString()}`,
    );
    await shoot('client-management-1440');

    await typeInto('input[placeholder="Client name"]', '  Ada Lovelace ');
    await typeInto('textarea[placeholder="Notes"]', ' Prefers mornings  ');
    await click('Create client');
    const created = await savedState((s) => s.patients.length === 2);
    const ada = created.patients[0];
    expect(Object.keys(ada)).toEqual(['id', 'name', 'age', 'notes', 'createdAt', 'updatedAt']);
    expect(ada).toMatchObject({ name: 'Ada Lovelace', age: null, notes: 'Prefers mornings' });
    expect(ada.id).toMatch(UUID);
    expect(ada.createdAt).toMatch(ISO);
    expect(ada.updatedAt).toBe(ada.createdAt);
    expect(created.activePatientId).toBeNull();

    await typeInto('input[placeholder="Client name"]', 'Ben');
    await click('Create client');
    const two = await savedState((s) => s.patients.length === 3);
    expect(two.patients.map((p) => p.name)).toEqual(['Ben', 'Ada Lovelace', 'Cara Stored']);
    const names = await app.page.$$eval('.client-list-card strong', (all) =>
      all.map((e) => e.textContent),
    );
    expect(names).toEqual(['Ben', 'Ada Lovelace', 'Cara Stored']);

    await click('Edit', '.client-list-card:nth-child(2)');
    expect(
      await app.page.$eval(
        'input[placeholder="Client name"]',
        (e) => (e as HTMLInputElement).value,
      ),
    ).toBe('Ada Lovelace');
    await app.page.type('input[placeholder="Client name"]', ' King');
    await click('Save changes');
    const edited = await savedState((s) => s.patients[1].name === 'Ada Lovelace King');
    expect(edited.patients[1]).toMatchObject({ id: ada.id, createdAt: ada.createdAt });
    expect(String(edited.patients[1].updatedAt) >= String(ada.updatedAt)).toBe(true);

    await app.page.click('.desktop-toggle');
    await savedState((s) => s.settings.shareAnonymousUsageData === false);

    await click('Open client', '.client-list-card:nth-child(1)');
    const opened = await savedState((s) => s.activePatientId === two.patients[0].id);
    expect(opened.patients).toHaveLength(3);
    await waitForText('Showing 100 of 100 not-done videos');
    expect(await textOf('.workspace-topbar h1')).toBe('Ben');
    await savedExists(join(app.dataDir, 'patients', two.patients[0].id));

    await click('Main Menu');
    await savedState((s) => s.activePatientId === null);
    await waitForText('Select a client to begin');
  });

  it('loads every installed thumbnail through the host file URL', async () => {
    await click('Open client', '.client-list-card:nth-child(1)');
    await waitForText('Showing 100 of 100 not-done videos');
    const thumbs = await app.page.waitForFunction(
      () => {
        const images = [...document.querySelectorAll<HTMLImageElement>('img.scenario-thumb-image')];
        if (images.length !== 100 || !images.every((i) => i.complete)) return null;
        return images.map((i) => ({ src: i.src, width: i.naturalWidth }));
      },
      { timeout: 30_000 },
    );
    const loaded = (await thumbs.jsonValue()) as Array<{ src: string; width: number }>;
    const expected = await app.page.evaluate(
      (dir) =>
        (
          window as unknown as { __OMBREVO_HOST__: { convertFileSrc(p: string): string } }
        ).__OMBREVO_HOST__.convertFileSrc(`${dir}/level1.png`),
      installedThumbs,
    );
    expect(loaded[0].src).toBe(expected);
    expect(loaded.filter((t) => t.width === 0)).toEqual([]);
    await shoot('workspace-1440');
    await app.page.evaluate(() => {
      window.scrollTo({
        top: document.querySelector<HTMLElement>('.scenario-grid')!.offsetTop - 240,
      });
    });
    await shoot('library-1440');
    await app.page.evaluate(() => window.scrollTo({ top: 0 }));

    await typeInto('input[placeholder="Search title, prompt, or setting"]', '  classroom ');
    await waitForText('Showing 26 of 100 not-done videos');
    await click('Main Menu');
  });

  it('shows a saved poster, plays the saved video and deletes a client with its files', async () => {
    await click('Open client', '.client-list-card:nth-child(3)');
    await waitForText('Brave moments saved');
    // The search typed for another client still applies; clear it.
    await app.page.$eval('input[placeholder="Search title, prompt, or setting"]', (e) => {
      (e as HTMLInputElement).select();
    });
    await app.page.keyboard.press('Backspace');
    await click('Watch Recorded Videos');
    await waitForText('Showing 3 of 3 completed videos');
    // Scenario 2 shows its saved poster; scenario 7 a poster captured from its saved video.
    const posters = await app.page.waitForFunction(
      () => {
        const images = [
          ...document.querySelectorAll<HTMLImageElement>(
            '.scenario-card img[alt$="combined video preview"]',
          ),
        ];
        const ready = images.filter((image) => image.complete && image.naturalWidth > 0);
        return ready.length === 2 ? ready.map((image) => image.src.split(':')[0]) : null;
      },
      { timeout: 30_000 },
    );
    expect(await posters.jsonValue()).toEqual([expect.not.stringMatching(/^blob$/), 'blob']);
    await shoot('workspace-done-1440');
    await app.page.click('.scenario-thumb-button');
    await app.page.waitForFunction(
      () => {
        const video = document.querySelector<HTMLVideoElement>('[role="dialog"] video');
        return video !== null && video.currentTime > 0.2;
      },
      { timeout: 20_000 },
    );
    await shoot('playback-1440');
    await click('Close');
    await click('Main Menu');
    await waitForText('Select a client to begin');

    await click('Delete', '.client-list-card:nth-child(3)');
    await waitForText('Delete Cara Stored?');
    await shoot('delete-client-dialog-1440');
    await click('Yes, delete client');
    const after = await savedState((s) => s.patients.length === 2);
    expect(after.progress).toEqual([]);
    expect(caraFiles.filter((file) => existsSync(file))).toEqual([]);
    // The client's folder goes with its files: nothing of the client stays behind.
    await expect
      .poll(() => readdirSync(join(app.dataDir, 'patients')), { timeout: 30_000 })
      .not.toContain(CARA);
  });

  it('lays the screens out in one column in a 900 px wide window', async () => {
    const session = await app.page.createCDPSession();
    await session.send('Emulation.setDeviceMetricsOverride', {
      width: 900,
      height: 920,
      deviceScaleFactor: 1,
      mobile: false,
    });
    try {
      await app.page.waitForFunction(() => innerWidth === 900, { timeout: 20_000 });
      const columns = (selector: string) =>
        app.page.$eval(selector, (e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
      expect(await columns('.client-manager-grid')).toBe(1);
      await shoot('client-management-900');
      await click('Delete', '.client-list-card:nth-child(1)');
      await shoot('delete-client-dialog-900');
      await click('Cancel', '.confirm-card');
      await click('Open client', '.client-list-card:nth-child(1)');
      await waitForText('videos not done yet');
      expect(await columns('.journey-status-grid')).toBe(1);
      expect(await columns('.filter-panel')).toBe(1);
      await shoot('workspace-900');
      await click('Main Menu');
    } finally {
      await session.send('Emulation.clearDeviceMetricsOverride');
      await session.detach();
    }
  });
});

async function savedExists(path: string) {
  const deadline = Date.now() + 20_000;
  while (!existsSync(path)) {
    if (Date.now() > deadline) throw new Error(`${path} was never made`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
