import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { describe, expect, it } from 'vitest';
import { appIdentifier, launchApp, makeAppRoot, makeClip, type HostWindow } from './harness';

// Practising in the real window without a slip: the live preview through the recording, a take
// set aside when the clinician leaves its scenario and offered back, Escape in the added views
// (never in the specified dialogs), an empty library result, and the focus after each step.
const WAIT = 60_000;
const SCENARIO = 'Playground Talk';
const DETAIL = '.detail-screen-active';

/** The button labelled `label` inside `scope`, once it is there and enabled. */
async function click(page: Page, label: string, scope = 'body'): Promise<void> {
  await page.waitForFunction(
    (text, within) =>
      Array.from(document.querySelector(within)?.querySelectorAll('button') ?? []).some(
        (b) => b.textContent?.trim() === text && !b.disabled,
      ),
    { timeout: WAIT },
    label,
    scope,
  );
  await page.evaluate(
    (text, within) => {
      Array.from(document.querySelector(within)!.querySelectorAll('button'))
        .find((b) => b.textContent?.trim() === text && !b.disabled)!
        .click();
    },
    label,
    scope,
  );
}

type FocusWindow = { focusLabel: () => string };

/**
 * Puts into the page a description of where the focus is: a button's label (with the title of
 * its scenario card or the name of its client card), a field's placeholder or a choice's label
 * in brackets, or "(page)".
 */
function describeFocus(page: Page): Promise<void> {
  return page.evaluate(() => {
    (window as unknown as FocusWindow).focusLabel = () => {
      const element = document.activeElement as HTMLElement | null;
      if (!element || element === document.body) return '(page)';
      if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) {
        return `[${element.placeholder}]`;
      }
      if (element instanceof HTMLSelectElement) {
        return `[${element.closest('label')?.querySelector('span')?.textContent ?? ''}]`;
      }
      const where =
        element.closest('.scenario-card')?.querySelector('h3')?.textContent ??
        element.closest('.client-list-card')?.querySelector('strong')?.textContent;
      const label = (element.textContent ?? '').trim();
      return where ? `${label} @ ${where}` : label;
    };
  });
}

const focused = (page: Page) =>
  page.evaluate(() => (window as unknown as FocusWindow).focusLabel());

/** Waits until the focus is on `expected`; fails naming where it is instead. */
async function waitForFocus(page: Page, expected: string): Promise<void> {
  const reached = await page
    .waitForFunction(
      (label) => (window as unknown as FocusWindow).focusLabel() === label,
      { timeout: 10_000 },
      expected,
    )
    .then(() => true)
    .catch(() => false);
  if (!reached) expect(await focused(page)).toBe(expected);
}

const waitForStatus = (page: Page, text: string) =>
  page.waitForFunction(
    (expected, scope) =>
      document.querySelector(`${scope} [role="status"]`)?.textContent === expected,
    { timeout: WAIT },
    text,
    DETAIL,
  );

const waitForText = (page: Page, text: string) =>
  page.waitForFunction((t) => document.body.innerText.includes(t), { timeout: WAIT }, text);

/** The live preview as the detail shows it: absent, or present with the camera playing in it. */
function livePreview(page: Page): Promise<string> {
  return page.evaluate((scope) => {
    const heading = Array.from(document.querySelectorAll(`${scope} h3`)).find(
      (h) => h.textContent === 'Live camera preview',
    );
    if (!heading) return 'none';
    const video = heading.parentElement?.querySelector('video');
    return video?.srcObject instanceof MediaStream && video.srcObject.active ? 'live' : 'empty';
  }, DETAIL);
}

async function createAndOpenClient(page: Page, name: string): Promise<void> {
  await page.waitForSelector('input[placeholder="Client name"]', { timeout: WAIT });
  await page.type('input[placeholder="Client name"]', name);
  await click(page, 'Create client');
  await waitForText(page, `${name}\n`);
  await click(page, 'Open client', '.client-list-card');
  await page.waitForSelector('.workspace-topbar', { timeout: WAIT });
}

/** Presses `label` on the scenario card titled `title` (or the first other card). */
async function onCard(page: Page, title: string | { not: string }, label: string) {
  await page.waitForSelector('.scenario-card', { timeout: WAIT });
  return page.evaluate(
    (wanted, text) => {
      const card = Array.from(document.querySelectorAll('.scenario-card')).find((c) => {
        const heading = c.querySelector('h3')?.textContent;
        return typeof wanted === 'string' ? heading === wanted : heading !== wanted.not;
      })!;
      Array.from(card.querySelectorAll('button'))
        .find((b) => b.textContent?.trim() === text)!
        .click();
      return card.querySelector('h3')!.textContent!;
    },
    title,
    label,
  );
}

const setAsideLine = (page: Page) =>
  page.evaluate(
    (scope) => document.querySelector(`${scope} .set-aside-take p`)?.textContent ?? null,
    DETAIL,
  );

describe('practising without a slip, in the real window', () => {
  it('keeps the live preview until the recorder stops, and sets a take aside when the scenario is left', async () => {
    const app = await launchApp({ copyExecutable: false });
    const { page } = app;
    try {
      await describeFocus(page);
      await createAndOpenClient(page, 'Preview Client');
      await onCard(page, SCENARIO, 'Open');
      await page.waitForSelector(DETAIL, { timeout: WAIT });
      expect(await livePreview(page)).toBe('none');

      await click(page, 'Ready to record', DETAIL);
      await waitForStatus(
        page,
        'Camera is ready for Preview Client. Start recording when the person is in frame.',
      );
      expect(await livePreview(page)).toBe('live');

      // Arming passes in a moment: what the detail shows then is noted as the status turns.
      await page.evaluate((scope) => {
        const seen: string[] = [];
        (window as unknown as { armingPreview: string[] }).armingPreview = seen;
        const note = () => {
          if (
            document.querySelector(`${scope} [role="status"]`)?.textContent !==
            'Getting the camera ready...'
          )
            return;
          const heading = Array.from(document.querySelectorAll(`${scope} h3`)).some(
            (h) => h.textContent === 'Live camera preview',
          );
          seen.push(heading ? 'live' : 'none');
        };
        new MutationObserver(note).observe(document.body, {
          subtree: true,
          childList: true,
          characterData: true,
        });
      }, DETAIL);
      await click(page, 'Start recording', DETAIL);
      await waitForStatus(page, 'Recording a local response for Preview Client...');
      const arming = await page.evaluate(
        () => (window as unknown as { armingPreview: string[] }).armingPreview,
      );
      expect(arming.length).toBeGreaterThan(0);
      expect(new Set(arming)).toEqual(new Set(['live']));
      expect(await livePreview(page)).toBe('live');
      await waitForFocus(page, 'Stop recording');

      // A second of answer, as the recording's own clock shows it.
      await page.waitForFunction(
        (scope) =>
          document.querySelector(`${scope} .recording-indicator-time`)?.textContent === '0:01',
        { timeout: WAIT },
        DETAIL,
      );
      await click(page, 'Stop recording', DETAIL);
      await waitForStatus(
        page,
        "Recorded a local response for Video 7. Save it to this client's folder when ready.",
      );
      expect(await livePreview(page)).toBe('none');

      // "Back to video selection" keeps the take and asks nothing; the focus is on its card.
      await click(page, 'Back to video selection', DETAIL);
      await page.waitForSelector('.scenario-card', { timeout: WAIT });
      expect(await page.$('[role="dialog"]')).toBeNull();
      await waitForFocus(page, `Open @ ${SCENARIO}`);

      // Another scenario opens at once, in Idle; the take waits in its own scenario.
      const other = await onCard(page, { not: SCENARIO }, 'Open');
      await page.waitForSelector(DETAIL, { timeout: WAIT });
      expect(await page.$('[role="dialog"]')).toBeNull();
      expect(await setAsideLine(page)).toBeNull();
      await click(page, 'Back to video selection', DETAIL);
      await waitForFocus(page, `Open @ ${other}`);
      await onCard(page, SCENARIO, 'Open');
      await page.waitForSelector(`${DETAIL} .set-aside-take`, { timeout: WAIT });
      expect(await setAsideLine(page)).toBe(
        'An unsaved recording from Video 7 was set aside when you left it.',
      );
      await click(page, 'Restore it', DETAIL);
      await waitForStatus(
        page,
        "Recorded a local response for Video 7. Save it to this client's folder when ready.",
      );
      expect(await setAsideLine(page)).toBeNull();
      await waitForFocus(page, 'Combine Videos');
      const answerPlays = await page.evaluate(async (scope) => {
        const video = document.querySelector<HTMLVideoElement>(`${scope} video[preload]`)!;
        if (video.readyState < 1 && !video.error) {
          await new Promise((resolve) => {
            video.addEventListener('loadedmetadata', resolve);
            video.addEventListener('error', resolve);
          });
        }
        return video.duration > 0;
      }, DETAIL);
      expect(answerPlays).toBe(true);

      // Leaving the client sets it aside again; "Discard it" lets it go.
      await click(page, 'Back to client management', DETAIL);
      await waitForFocus(page, 'Open client @ Preview Client');
      await page.keyboard.press('Enter');
      await onCard(page, SCENARIO, 'Open');
      await page.waitForSelector(`${DETAIL} .set-aside-take`, { timeout: WAIT });
      await click(page, 'Discard it', DETAIL);
      await page.waitForSelector(`${DETAIL} .set-aside-take`, { hidden: true, timeout: WAIT });
      await waitForFocus(page, 'Ready to record');
    } finally {
      await app.stop();
    }
  });

  it('closes the report with Escape, never a specified dialog, and says when filters match nothing', async () => {
    const app = await launchApp();
    const { page } = app;
    try {
      await describeFocus(page);
      await createAndOpenClient(page, 'Keys Client');
      await waitForFocus(page, 'Main Menu');
      await page.evaluate(() =>
        Array.from(document.querySelectorAll('button'))
          .find((b) => b.textContent === 'Progress report')!
          .focus(),
      );
      await page.keyboard.press('Enter');
      await page.waitForFunction(
        () =>
          Array.from(document.querySelectorAll('button')).some(
            (b) => b.textContent === 'Close report',
          ),
        { timeout: WAIT },
      );
      await page.keyboard.press('Escape');
      await page.waitForFunction(
        () =>
          !Array.from(document.querySelectorAll('button')).some(
            (b) => b.textContent === 'Close report',
          ),
        { timeout: WAIT },
      );
      await waitForFocus(page, 'Progress report');

      await page.select('.filter-panel label:nth-of-type(3) select', '3');
      await page.type('input[placeholder="Search title, prompt, or setting"]', 'zzz');
      await waitForText(page, 'No videos match these filters.');
      expect(await page.$$('.scenario-grid > *')).toHaveLength(0);
      await click(page, 'Clear filters');
      await waitForText(page, 'Showing 100 of 100 not-done videos');
      await waitForFocus(page, '[Speaker]');

      await click(page, 'Main Menu');
      await waitForFocus(page, 'Open client @ Keys Client');
      await click(page, 'Edit', '.client-list-card');
      await page.type('input[placeholder="Client name"]', ' K.');
      await click(page, 'Save changes');
      await waitForText(page, 'Keys Client K.\n');
      await waitForFocus(page, 'Edit @ Keys Client K.');

      await click(page, 'Delete', '.client-list-card');
      await page.waitForSelector('[role="dialog"]', { timeout: WAIT });
      await page.keyboard.press('Escape');
      expect(await page.$('[role="dialog"]')).not.toBeNull();
      await click(page, 'Cancel', '[role="dialog"]');
      await page.waitForSelector('[role="dialog"]', { hidden: true, timeout: WAIT });
    } finally {
      await app.stop();
    }
  });

  it('finds a video that a save wrote but never recorded, and keeps or deletes it', async () => {
    // What a kill between the file and the state leaves: the files, and no record naming them.
    const clientId = '0f8fad5b-d9cb-469f-a165-70867728950e';
    const seconds = Math.floor(Date.now() / 1000) - 60;
    const names = {
      video7: `level-7-composite-${seconds}.mp4`,
      poster7: `level-7-composite-poster-${seconds + 1}.png`,
      video8: `level-8-composite-${seconds}.mp4`,
    };
    let folder = '';
    const app = await launchApp({
      setup: async ({ dataDir }) => {
        folder = join(dataDir, 'patients', clientId);
        mkdirSync(folder, { recursive: true });
        await makeClip(join(folder, names.video7), 1);
        await makeClip(join(folder, names.video8), 1);
        execFileSync('ffmpeg', [
          ...['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=red:s=64x36'],
          ...['-frames:v', '1', join(folder, names.poster7)],
        ]);
        const client = {
          id: clientId,
          name: 'Found Client',
          age: null,
          notes: '',
          createdAt: '2026-01-01T00:00:00.000Z',
          updatedAt: '2026-01-01T00:00:00.000Z',
        };
        const state = {
          patients: [client],
          progress: [],
          activePatientId: null,
          settings: { shareAnonymousUsageData: true },
        };
        writeFileSync(join(dataDir, 'desktop-state.json'), JSON.stringify(state));
      },
    });
    const { page } = app;
    const offer = () =>
      page.evaluate(
        (scope) => document.querySelector(`${scope} .unkept-video p`)?.textContent ?? null,
        DETAIL,
      );
    try {
      await describeFocus(page);
      await click(page, 'Open client', '.client-list-card');
      await onCard(page, { not: '' }, 'Open');
      await page.waitForSelector(DETAIL, { timeout: WAIT });
      expect(await offer()).toBeNull();
      await click(page, 'Back to video selection', DETAIL);

      await onCard(page, SCENARIO, 'Open');
      await page.waitForSelector(`${DETAIL} .unkept-video`, { timeout: WAIT });
      expect(await offer()).toMatch(/^A practice video from .+ was saved but not kept\.$/);
      await click(page, 'Keep it', DETAIL);
      await page.waitForSelector(`${DETAIL} .unkept-video`, { hidden: true, timeout: WAIT });
      await click(page, 'Watch Video', DETAIL);
      await page.waitForSelector('[role="dialog"] video', { timeout: WAIT });
      await click(page, 'Close', '[role="dialog"]');
      type Stored = { progress: Array<Record<string, unknown>> };
      const stored = JSON.parse(
        readFileSync(join(folder, '..', '..', 'desktop-state.json'), 'utf8'),
      ) as Stored;
      expect(stored.progress).toEqual([
        expect.objectContaining({
          patientId: clientId,
          levelId: 7,
          completed: true,
          lastPracticedAt: new Date(seconds * 1000).toISOString(),
          compositePath: join(folder, names.video7),
          compositeMimeType: 'video/mp4',
          compositePosterPath: join(folder, names.poster7),
        }),
      ]);

      await click(page, 'Back to video selection', DETAIL);
      await onCard(page, 'Join In', 'Open');
      await page.waitForSelector(`${DETAIL} .unkept-video`, { timeout: WAIT });
      await click(page, 'Delete it', DETAIL);
      await page.waitForSelector(`${DETAIL} .unkept-video`, { hidden: true, timeout: WAIT });
      await waitForFocus(page, 'Ready to record');
      expect(existsSync(join(folder, names.video8))).toBe(false);
      expect(existsSync(join(folder, names.video7))).toBe(true);
    } finally {
      await app.stop();
    }
  });

  it('offers again at the next start a video whose save a kill cut off before the state', async () => {
    const root = makeAppRoot();
    const folderOf = (id: string) => join(root, 'data', appIdentifier, 'patients', id);
    let clientId = '';
    try {
      const killed = await launchApp({ root });
      try {
        await createAndOpenClient(killed.page, 'Killed Client');
        // The files of "Save Combo" are written, then the window is killed before the commit.
        clientId = await killed.page.evaluate(async () => {
          const host = (window as unknown as HostWindow).__OMBREVO_HOST__;
          const state = (await host.invoke('load_app_state')) as {
            patients: Array<{ id: string }>;
          };
          const patientId = state.patients[0].id;
          const save = (kind: string, mimeType: string) =>
            host.invoke('save_patient_video', {
              patientId,
              levelId: 7,
              kind,
              mimeType,
              base64Data: 'aGk=',
            });
          await save('composite', 'video/webm;codecs=vp8,opus');
          await save('composite-poster', 'image/png');
          return patientId;
        });
        killed.process.kill('SIGKILL');
      } finally {
        await killed.stop();
      }
      expect(readdirSync(folderOf(clientId))).toHaveLength(2);

      const app = await launchApp({ root });
      try {
        const { page } = app;
        await describeFocus(page);
        await click(page, 'Open client', '.client-list-card');
        await onCard(page, SCENARIO, 'Open');
        await page.waitForSelector(`${DETAIL} .unkept-video`, { timeout: WAIT });
        await click(page, 'Delete it', DETAIL);
        await page.waitForSelector(`${DETAIL} .unkept-video`, { hidden: true, timeout: WAIT });
        expect(readdirSync(folderOf(clientId))).toEqual([]);
      } finally {
        await app.stop();
      }
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
});
