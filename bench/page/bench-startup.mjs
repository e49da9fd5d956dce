// Start-up time to the page's first paint: build/ombrevo against a minimal Qt WebEngine
// window with a blank page (build/ombrevo_blank_window), alternating, in one run.
// Usage: node bench/page/bench-startup.mjs [rounds=5] [build-dir=build]
import { resolve } from 'node:path';
import { launch, median, startXvfb } from './harness.mjs';

const rounds = Number(process.argv[2] ?? 5);
const buildDir = resolve(process.argv[3] ?? 'build');
const subjects = [
  {
    name: 'blank window',
    executable: `${buildDir}/ombrevo_blank_window`,
    isPage: (u) => u.startsWith('data:'),
  },
  {
    name: 'Ombrevo Desktop',
    executable: `${buildDir}/ombrevo`,
    isPage: (u) => u.startsWith('ombrevo://app/'),
  },
];

async function firstPaint(subject, display) {
  const app = await launch(subject.executable, display, subject.isPage);
  try {
    const paintedAt = await app.page.evaluate(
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
    return paintedAt - app.startedAt;
  } finally {
    await app.stop();
  }
}

const xvfb = await startXvfb();
try {
  const times = Object.fromEntries(subjects.map((s) => [s.name, []]));
  for (let round = 0; round < rounds; round++) {
    for (const subject of subjects)
      times[subject.name].push(await firstPaint(subject, xvfb.display));
  }
  for (const subject of subjects) {
    const list = times[subject.name].map((t) => t.toFixed(0)).join(', ');
    console.log(`${subject.name}: median ${median(times[subject.name]).toFixed(0)} ms (${list})`);
  }
  const ratio = median(times['Ombrevo Desktop']) / median(times['blank window']);
  console.log(`ratio: ${ratio.toFixed(2)} (target at most 1.25)`);
} finally {
  await xvfb.stop();
}
