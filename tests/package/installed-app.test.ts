import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, repoRoot, type AppSession, type HostWindow } from '../app/harness';

// The application as the Debian package installs it: /usr/bin/ombrevo-desktop (or
// $OMBREVO_INSTALLED_APP) with the data folder in $OMBREVO_APP_ROOT, which tests/drivers/test-deb.sh
// made and checks again after removing the package.

const executable = process.env.OMBREVO_INSTALLED_APP ?? '/usr/bin/ombrevo-desktop';
const root = process.env.OMBREVO_APP_ROOT;
const installDir = '/usr/lib/ombrevo-desktop';
const CLIENT = '0d5f7a52-3c1b-4e8a-9f26-7b4c1e9a2d60';

let app: AppSession;

beforeAll(async () => {
  if (!root) throw new Error('OMBREVO_APP_ROOT names the folder for HOME and the data');
  app = await launchApp({
    executable,
    copyExecutable: false,
    root,
    setup: ({ dataDir }) => {
      mkdirSync(dataDir, { recursive: true });
      const state = {
        patients: [
          {
            id: CLIENT,
            name: 'Dana Installed',
            age: null,
            notes: 'Stored before the package was installed',
            createdAt: '2026-03-01T09:00:00.000Z',
            updatedAt: '2026-03-01T09:00:00.000Z',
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

describe('the installed package', () => {
  it('opens the client management screen with the stored client', async () => {
    await app.page.waitForFunction(
      () => document.querySelector('h2')?.textContent === 'Select a client to begin',
      { timeout: 30_000 },
    );
    const list = await app.page.$eval('.client-list-card', (e) => (e as HTMLElement).innerText);
    expect(list).toContain('Dana Installed');
    const body = await app.page.evaluate(() => document.body.innerText);
    expect(body).not.toContain('Bundled Media Warning');
    const screenshots = join(repoRoot, 'test-results', 'screenshots');
    mkdirSync(screenshots, { recursive: true });
    await app.page.screenshot({ path: join(screenshots, 'deb-client-management.png') });
  });

  it('finds the scenario media in the installation folder and serves them', async () => {
    const answer = await app.page.evaluate(async () => {
      const host = (window as unknown as HostWindow).__OMBREVO_HOST__;
      const paths = (await host.invoke('load_asset_paths')) as Record<string, string>;
      const fetched = [];
      for (const file of [
        `${paths.scenariosDir}/level100.mp4`,
        `${paths.thumbnailsDir}/level1.png`,
      ]) {
        const response = await fetch(host.convertFileSrc(file), {
          headers: { Range: 'bytes=0-3' },
        });
        fetched.push(response.status);
      }
      return { paths, fetched };
    });
    expect(answer.paths.scenariosDir).toBe(`${installDir}/scenarios`);
    expect(answer.paths.thumbnailsDir).toBe(`${installDir}/scenario-thumbs`);
    expect(answer.paths.patientsDir).toBe(join(app.dataDir, 'patients'));
    expect(answer.fetched).toEqual([206, 206]);
  });
});
