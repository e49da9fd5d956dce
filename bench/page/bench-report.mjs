// The clinical record in the real window:
//  - one trial click ("Correct" in the Trials region) to the running figure updated;
//  - a progress report over one year with 10,000 trials: range set to the report rendered (its
//    screen view), and "Save as PDF" to the file written (the printed pages are laid out then,
//    when printing, and counted in that time), with 20 goals of the client in its goals section;
//  - "Export trials (CSV)" of that year to the file written.
// The trials are put into clinical-record.sqlite3 before start (made by ombrevo-invoke, filled
// with python3's sqlite3), spread over the last 365 days, one in 20 with a note.
// Usage: node bench/page/bench-report.mjs [rounds=3] [build-dir=build]
import { execFileSync } from 'node:child_process';
import { mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launch, median, startXvfb } from './harness.mjs';

const rounds = Number(process.argv[2] ?? 3);
const buildDir = resolve(process.argv[3] ?? 'build');
const CLIENT = '00000000-0000-4000-8000-000000000001';
const pad = (n) => String(n).padStart(2, '0');
const dayKey = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

function seed(dataHome) {
  const dir = join(dataHome, 'com.ombrevo.desktop');
  mkdirSync(dir, { recursive: true });
  const at = '2026-01-01T00:00:00.000Z';
  writeFileSync(
    join(dir, 'desktop-state.json'),
    JSON.stringify({
      patients: [
        { id: CLIENT, name: 'Bench Client', age: null, notes: '', createdAt: at, updatedAt: at },
      ],
      progress: [],
      activePatientId: null,
      settings: { shareAnonymousUsageData: false },
    }),
  );
  const env = { ...process.env, XDG_DATA_HOME: dataHome, HOME: dataHome };
  const invoke = join(buildDir, 'ombrevo-invoke');
  const args = { patientId: CLIENT, levelId: 1, result: 'correct', promptLevel: 'verbal' };
  execFileSync(invoke, ['record_trial', JSON.stringify(args)], { env });
  execFileSync(invoke, ['delete_patient_trials', JSON.stringify({ patientId: CLIENT })], { env });
  const fill = `
import sqlite3, sys, datetime, random
random.seed(7)
db = sqlite3.connect(sys.argv[1])
now = datetime.datetime.now(datetime.timezone.utc)
results = ['correct', 'correct', 'partly-correct', 'incorrect', 'no-response']
prompts = ['independent', 'gestural', 'verbal', 'model', 'physical']
rows = []
for i in range(10000):
    at = now - datetime.timedelta(days=random.random() * 364)
    note = ('Trial note %d: waited for the question, then answered in a full sentence.' % i) if i % 20 == 0 else None
    rows.append(('${CLIENT}', 1 + i % 40, random.choice(results), random.choice(prompts), note, None,
                 at.strftime('%Y-%m-%dT%H:%M:%S.') + '%03dZ' % (at.microsecond // 1000)))
db.executemany('INSERT INTO trials (patient_id, level_id, result, prompt_level, note, take_path, recorded_at) VALUES (?,?,?,?,?,?,?)', rows)
start = (now - datetime.timedelta(days=365)).strftime('%Y-%m-%dT%H:%M:%S.000Z')
for level in range(1, 21):
    db.execute('INSERT INTO goals (goal_id, patient_id, level_id, started_at, percent, prompt_level, days, min_trials) VALUES (?,?,?,?,?,?,?,?)',
               (level, '${CLIENT}', level, start, 40, 'model', 3, 3))
db.commit()
`;
  execFileSync('python3', ['-c', fill, join(dir, 'clinical-record.sqlite3')]);
}

async function clickText(page, text) {
  await page.waitForFunction(
    (t) => [...document.querySelectorAll('button')].some((b) => b.textContent === t && !b.disabled),
    { timeout: 60_000 },
    text,
  );
  await page.evaluate((t) => {
    [...document.querySelectorAll('button')]
      .find((b) => b.textContent === t && !b.disabled)
      .click();
  }, text);
}

/** Click "Correct" and time it to the running figure showing one more trial. */
function trialClick(page) {
  return page.evaluate(async () => {
    const figure = document.querySelector('.trials-figure');
    const before = figure.textContent;
    const started = performance.now();
    document.querySelector('.trial-result-correct').click();
    await new Promise((ok) => {
      const observer = new MutationObserver(() => {
        if (figure.textContent !== before) {
          observer.disconnect();
          ok();
        }
      });
      observer.observe(figure, { childList: true, subtree: true, characterData: true });
    });
    const updated = performance.now() - started;
    await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    return { updated, painted: performance.now() - started };
  });
}

/** Sets the report's From day and times it to the report's view rendered. */
function setRange(page, from) {
  return page.evaluate(async (day) => {
    const input = document.querySelector('.progress-report input[type=date]');
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const started = performance.now();
    setter.call(input, day);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    for (;;) {
      await frame();
      const body = document.querySelector('.progress-report-body');
      if (body && document.querySelector('.progress-report p.muted')?.textContent?.startsWith(day))
        break;
    }
    return { rendered: performance.now() - started };
  }, from);
}

const { display, stop: stopXvfb } = await startXvfb();
const figures = { click: [], render: [], pdf: [], csv: [] };
let pages = 0;
let pdfBytes = 0;
try {
  for (let round = 0; round < rounds; round++) {
    const app = await launch(
      join(buildDir, 'ombrevo'),
      display,
      (u) => u.startsWith('ombrevo://app/'),
      seed,
    );
    try {
      const { page } = app;
      await clickText(page, 'Open client');
      await clickText(page, 'Open');
      await page.waitForSelector('.trial-result-correct', { timeout: 60_000 });
      await page.waitForFunction(() => !document.querySelector('.trial-result-correct').disabled);
      await new Promise((r) => setTimeout(r, 500));
      for (let i = 0; i < 5; i++) {
        figures.click.push((await trialClick(page)).updated);
        await page.waitForFunction(() => !document.querySelector('.trial-result-correct').disabled);
      }
      await clickText(page, 'Back to video selection');
      await clickText(page, 'Progress report');
      await page.waitForSelector('.progress-report-body', { timeout: 60_000 });
      const today = new Date();
      const from = dayKey(new Date(today.getFullYear(), today.getMonth(), today.getDate() - 364));
      const shown = await setRange(page, from);
      figures.render.push(shown.rendered);
      const started = performance.now();
      await clickText(page, 'Save as PDF');
      await page.waitForSelector('.progress-report-saved code', { timeout: 120_000 });
      figures.pdf.push(performance.now() - started);
      pages = await page.evaluate(() => document.querySelectorAll('.report-page').length);
      const path = await page.$eval('.progress-report-saved code', (c) => c.textContent);
      pdfBytes = statSync(path).size;
      const exported = performance.now();
      await clickText(page, 'Export trials (CSV)');
      await page.waitForSelector('.progress-report-csv-saved code', { timeout: 120_000 });
      figures.csv.push(performance.now() - exported);
    } finally {
      await app.stop();
    }
  }
} finally {
  await stopXvfb();
}
const ms = (v) => `${v.toFixed(1)} ms`;
console.log(
  `trial click to figure updated: median ${ms(median(figures.click))} (${figures.click.length} clicks)`,
);
console.log(
  `report of 10,000 trials over a year, with 20 goals, rendered: median ${ms(median(figures.render))}`,
);
console.log(`trials of that year exported as CSV: median ${ms(median(figures.csv))}`);
console.log(
  `its PDF written: median ${ms(median(figures.pdf))} (${pages} pages, ${(pdfBytes / 1024).toFixed(0)} KiB)`,
);
