// Client management and the library in the real window:
//  - start-up to the client management screen painted, against the blank-window floor;
//  - "Open client" to the library painted, and to all 100 thumbnails decoded;
//  - one search keystroke to the updated grid;
//  - the same start-up and opening with 1,000 clients and 100,000 progress records stored.
// Usage: node bench/page/bench-screens.mjs [rounds=3] [build-dir=build]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launch, median, startXvfb } from './harness.mjs';

const rounds = Number(process.argv[2] ?? 3);
const buildDir = resolve(process.argv[3] ?? 'build');
const isAppPage = (u) => u.startsWith('ombrevo://app/');

/** A state file with `clients` clients and `perClient` progress records each. */
function writeState(dataHome, clients, perClient) {
  const patients = [];
  const progress = [];
  for (let c = 0; c < clients; c++) {
    const id = `00000000-0000-4000-8000-${String(c).padStart(12, '0')}`;
    const at = new Date(Date.UTC(2026, 0, 1, 0, 0, c)).toISOString();
    patients.push({
      id,
      name: `Client ${c + 1}`,
      age: null,
      notes: c % 3 ? '' : 'Note',
      createdAt: at,
      updatedAt: at,
    });
    for (let level = 1; level <= perClient; level++) {
      const done = level % 2 === 0;
      const folder = `/nowhere/patients/${id}`;
      progress.push({
        patientId: id,
        levelId: level,
        completed: done,
        lastPracticedAt: done ? at : null,
        recordingPath: null,
        recordingMimeType: null,
        compositePath: done ? `${folder}/level-${level}-composite-1.webm` : null,
        compositeMimeType: done ? 'video/webm' : null,
        compositePosterPath: done ? `${folder}/level-${level}-composite-poster-1.png` : null,
      });
    }
  }
  const dir = join(dataHome, 'com.ombrevo.desktop');
  mkdirSync(dir, { recursive: true });
  const state = {
    patients,
    progress,
    activePatientId: null,
    settings: { shareAnonymousUsageData: false },
  };
  writeFileSync(join(dir, 'desktop-state.json'), JSON.stringify(state));
}

/**
 * Wall-clock time at which the client management heading was first painted (its element
 * timing), once `count` elements match `selector`.
 */
function paintedWhen(page, selector, count = 1) {
  return page.evaluate(
    (wanted, n) =>
      new Promise((ok) => {
        const wait = () => {
          if (document.querySelectorAll(wanted).length < n) {
            setTimeout(wait, 20);
            return;
          }
          const observer = new PerformanceObserver((list) => {
            const entry = list.getEntries().find((e) => e.identifier === 'client-management');
            if (!entry) return;
            observer.disconnect();
            ok(performance.timeOrigin + entry.renderTime);
          });
          observer.observe({ type: 'element', buffered: true });
        };
        wait();
      }),
    selector,
    count,
  );
}

function blankFirstPaint(page) {
  return page.evaluate(
    () =>
      new Promise((ok) => {
        const look = () => {
          const paint = performance.getEntriesByName('first-contentful-paint')[0];
          if (paint) ok(performance.timeOrigin + paint.startTime);
          else setTimeout(look, 20);
        };
        look();
      }),
  );
}

/** Clicks "Open client" on the client card `index`; times to the library painted and decoded. */
function openClient(page, index) {
  return page.evaluate(async (at) => {
    const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    const card = document.querySelectorAll('.client-list-card')[at];
    const open = [...card.querySelectorAll('button')].find((b) => b.textContent === 'Open client');
    const started = performance.now();
    open.click();
    while (!document.querySelector('.scenario-grid')) await frame();
    await frame();
    const painted = performance.now() - started;
    const images = [...document.querySelectorAll('.scenario-card img')];
    await Promise.all(images.map((image) => image.decode().catch(() => undefined)));
    await frame();
    return { painted, decoded: performance.now() - started, images: images.length };
  }, index);
}

async function mainMenu(page) {
  await page.evaluate(async () => {
    [...document.querySelectorAll('button')].find((b) => b.textContent === 'Main Menu').click();
    while (!document.querySelector('.client-manager-card')) {
      await new Promise((ok) => requestAnimationFrame(ok));
    }
  });
}

/** Types into the search field and times each keystroke to the updated grid. */
async function keystrokes(page, times) {
  await page.evaluate(() => {
    window.benchKeys = [];
    const library = document.querySelector('.scenario-grid').parentElement;
    window.addEventListener(
      'keydown',
      () => {
        const started = performance.now();
        const observer = new MutationObserver(() => {
          observer.disconnect();
          const updated = performance.now() - started;
          requestAnimationFrame(() =>
            setTimeout(() =>
              window.benchKeys.push({ updated, frame: performance.now() - started }),
            ),
          );
        });
        observer.observe(library, { subtree: true, childList: true, characterData: true });
      },
      true,
    );
  });
  await page.click('input[placeholder="Search title, prompt, or setting"]');
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(i % 2 === 0 ? 'k' : 'Backspace');
    await page.waitForFunction((n) => window.benchKeys.length >= n, { timeout: 10_000 }, i + 1);
  }
  return page.evaluate(() => window.benchKeys);
}

const fmt = (values) =>
  `median ${median(values).toFixed(1)} ms (${values.map((v) => v.toFixed(1)).join(', ')})`;

const xvfb = await startXvfb();
try {
  const blank = [];
  const startup = [];
  const coldOpen = [];
  const warmOpen = [];
  const keys = [];
  for (let round = 0; round < rounds; round++) {
    const floor = await launch(`${buildDir}/ombrevo_blank_window`, xvfb.display, (u) =>
      u.startsWith('data:'),
    );
    try {
      blank.push((await blankFirstPaint(floor.page)) - floor.startedAt);
    } finally {
      await floor.stop();
    }

    const app = await launch(`${buildDir}/ombrevo`, xvfb.display, isAppPage, (dataHome) =>
      writeState(dataHome, 1, 0),
    );
    try {
      startup.push((await paintedWhen(app.page, '.client-manager-card')) - app.startedAt);
      const first = await openClient(app.page, 0);
      coldOpen.push(first);
      keys.push(...(await keystrokes(app.page, 10)));
      for (let i = 0; i < 3; i++) {
        await mainMenu(app.page);
        warmOpen.push(await openClient(app.page, 0));
      }
    } finally {
      await app.stop();
    }
  }
  console.log(`blank window first paint: ${fmt(blank)}`);
  console.log(`start-up to client management painted: ${fmt(startup)}`);
  console.log(
    `ratio to the blank window: ${(median(startup) / median(blank)).toFixed(2)} (goal at most 1.15)`,
  );
  console.log(
    `"Open client" to library painted, first open: ${fmt(coldOpen.map((o) => o.painted))}`,
  );
  console.log(
    `"Open client" to ${coldOpen[0].images} thumbnails decoded, first open: ${fmt(coldOpen.map((o) => o.decoded))}`,
  );
  console.log(
    `"Open client" again, to library painted: ${fmt(warmOpen.map((o) => o.painted))}; decoded: ${fmt(warmOpen.map((o) => o.decoded))}`,
  );
  console.log(`search keystroke to grid updated: ${fmt(keys.map((k) => k.updated))}`);
  console.log(
    `search keystroke to the next frame: ${fmt(keys.map((k) => k.frame))} (goal at most 16 ms)`,
  );

  const bigStartup = [];
  const bigOpen = [];
  for (let round = 0; round < rounds; round++) {
    const app = await launch(`${buildDir}/ombrevo`, xvfb.display, isAppPage, (dataHome) =>
      writeState(dataHome, 1000, 100),
    );
    try {
      bigStartup.push((await paintedWhen(app.page, '.client-list-card', 1000)) - app.startedAt);
      bigOpen.push(await openClient(app.page, 500));
    } finally {
      await app.stop();
    }
  }
  console.log(
    `1,000 clients / 100,000 records: start-up to client list painted: ${fmt(bigStartup)}`,
  );
  console.log(
    `1,000 clients / 100,000 records: "Open client" to library painted: ${fmt(bigOpen.map((o) => o.painted))} (goal at most 150 ms); decoded: ${fmt(bigOpen.map((o) => o.decoded))}`,
  );
} finally {
  await xvfb.stop();
}
