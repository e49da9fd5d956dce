// The recording workflow in the real window with the fake camera, through the level detail's
// own buttons, for the 3 s scenario 7: "Combine Videos" both ways on the same media, the fast
// way (WebCodecs, the page's default) and the real-time way (the page's fallback, chosen here by
// hiding VideoEncoder from the page), with a 10 s and a 60 s answer: time over the combined
// video's length, and the page renderer's peak memory while combining; "Save Combo" of each
// video to the file on disk; and the page's peak memory while the 60 s answer is recorded
// (renderer resident memory and script heap, sampled every 250 ms).
// Usage: node bench/page/bench-level.mjs [answer-seconds=10] [long-answer-seconds=60] [build-dir=build]
// WAYS=fast (or real-time) measures one way only; RUNS=n repeats each measurement n times.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launch, median, startXvfb } from './harness.mjs';

const answerSeconds = Number(process.argv[2] ?? 10);
const longAnswerSeconds = Number(process.argv[3] ?? 60);
const buildDir = resolve(process.argv[4] ?? 'build');
// The machine is shared: RUNS=3 combines each answer three times, each from a new recording.
const runs = Number(process.env.RUNS ?? 1);
// Long enough for the slowest figure on a loaded machine: the fast way in the window with a
// 60 s answer.
const WAIT = { timeout: 1_200_000 };
const CAMERA_FLAGS = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'];
const SCENARIO_TITLE = 'Playground Talk';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function click(page, label, scope = 'body') {
  await page.waitForFunction(
    (text, within) =>
      Array.from(document.querySelector(within)?.querySelectorAll('button') ?? []).some(
        (b) => b.textContent?.trim() === text && !b.disabled,
      ),
    WAIT,
    label,
    scope,
  );
  await page.evaluate(
    (text, within) =>
      Array.from(document.querySelector(within).querySelectorAll('button'))
        .find((b) => b.textContent?.trim() === text && !b.disabled)
        .click(),
    label,
    scope,
  );
}

// Watched for changes rather than at every animation frame, which would make the page draw
// frames that it otherwise would not while it works.
const waitForStatus = (page, text) =>
  page.waitForFunction(
    (expected) =>
      document.querySelector('.detail-screen-active [role="status"]')?.textContent === expected,
    { ...WAIT, polling: 'mutation' },
    text,
  );

async function openScenarioForNewClient(page, name) {
  await page.waitForSelector('input[placeholder="Client name"]', WAIT);
  await page.type('input[placeholder="Client name"]', name);
  await click(page, 'Create client');
  await click(page, 'Open client', '.client-list-card');
  await page.waitForSelector('.scenario-card', WAIT);
  await page.evaluate((title) => {
    const card = Array.from(document.querySelectorAll('.scenario-card')).find(
      (c) => c.querySelector('h3')?.textContent === title,
    );
    Array.from(card.querySelectorAll('button'))
      .find((b) => b.textContent === 'Open')
      .click();
  }, SCENARIO_TITLE);
}

async function recordAnswer(page, name, seconds, whileRecording = async () => {}) {
  await click(page, 'Ready to record', '.detail-screen-active');
  await waitForStatus(
    page,
    `Camera is ready for ${name}. Start recording when the person is in frame.`,
  );
  await click(page, 'Start recording', '.detail-screen-active');
  await waitForStatus(page, `Recording a local response for ${name}...`);
  const until = Date.now() + seconds * 1000;
  await whileRecording(until);
  await sleep(Math.max(0, until - Date.now()));
  await click(page, 'Stop recording', '.detail-screen-active');
  await page.waitForFunction(
    () =>
      document
        .querySelector('.detail-screen-active [role="status"]')
        ?.textContent?.startsWith('Recorded a local response'),
    WAIT,
  );
}

function lastPacketSeconds(file) {
  const times = execFileSync('ffprobe', [
    ...['-v', 'error', '-show_entries', 'packet=pts_time', '-of', 'csv=p=0', file],
  ])
    .toString()
    .split('\n')
    .map(Number.parseFloat)
    .filter(Number.isFinite);
  return Math.max(...times);
}

const CLOCK_TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK']).toString());

/** The processes below `rootPid`, each with its parent, resident memory and CPU time so far. */
function processesBelow(rootPid) {
  const procs = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${entry}/status`, 'utf8'));
      procs.set(Number(entry), {
        pid: Number(entry),
        parent: Number(fields[1]),
        zygote: readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes('--type=zygote'),
        rss: rss ? Number(rss[1]) * 1024 : 0,
      });
    } catch {
      // gone meanwhile
    }
  }
  const below = (pid) => {
    for (let p = pid; p > 1; p = procs.get(p)?.parent ?? 0) if (p === rootPid) return true;
    return false;
  };
  return [...procs.values()]
    .filter((proc) => below(proc.pid))
    .map((proc) => ({ ...proc, renderer: procs.get(proc.parent)?.zygote === true }));
}

/**
 * Resident memory (bytes) below `rootPid`: `page` sums the renderers (the engine forks them from
 * its zygote, so they keep the zygote's command line; they are the zygote's children), `all`
 * the whole process tree, host included (the blob store lives in the host's engine process).
 */
function treeRss(rootPid) {
  let page = 0;
  let all = 0;
  for (const proc of processesBelow(rootPid)) {
    all += proc.rss;
    if (proc.renderer) page += proc.rss;
  }
  return { page, all };
}

/** CPU time (ms, user and system) that the processes `pids` have taken so far. */
function cpuMs(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone meanwhile
    }
  }
  return ticks * CLOCK_TICK_MS;
}

/**
 * Samples the page renderers' CPU time every 50 ms while `during` runs: on a machine shared with
 * other work, the composer's pace against its own CPU time shows the weighting of its work
 * apart from the load that comes and goes. Gives [epoch ms, CPU ms] pairs.
 */
async function rendererCpu(app, during) {
  const pids = processesBelow(app.pid)
    .filter((proc) => proc.renderer)
    .map((proc) => proc.pid);
  const samples = [];
  let running = true;
  const sample = () => samples.push([performance.timeOrigin + performance.now(), cpuMs(pids)]);
  const sampling = (async () => {
    while (running) {
      sample();
      await sleep(50);
    }
  })();
  try {
    await during();
  } finally {
    running = false;
    await sampling;
    sample();
  }
  return samples;
}

const mib = (bytes) => (bytes / 1048576).toFixed(1);

/** Samples the renderers' and the script heap's peak while `during` runs. */
async function peakMemory(app, during) {
  const session = await app.page.createCDPSession();
  await session.send('Performance.enable');
  const heap = async () =>
    (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === 'JSHeapUsedSize')
      .value;
  const sample = async () => ({ ...treeRss(app.pid), heap: await heap() });
  const before = await sample();
  const peak = { ...before };
  let running = true;
  const sampling = (async () => {
    while (running) {
      const now = await sample();
      for (const key of Object.keys(peak)) peak[key] = Math.max(peak[key], now[key]);
      await sleep(250);
    }
  })();
  try {
    await during();
  } finally {
    running = false;
    await sampling;
    await session.detach();
  }
  return { before, peak };
}

function videoFrames(file) {
  return Number(
    execFileSync('ffprobe', [
      ...['-v', 'error', '-count_frames', '-select_streams', 'v'],
      ...['-show_entries', 'stream=nb_read_frames', '-of', 'csv=p=0', file],
    ])
      .toString()
      .trim(),
  );
}

/**
 * The progress bar against time: the figure shown at each tenth of the combining time, and how
 * even its pace is (`paceOver`) against time and against the page renderers' CPU time
 * (`cpuAt`: page time to CPU ms). The first and last 2 % are left out: they are the click's and
 * the status line's, not the composition's. PROGRESS_TRACE=1 also prints when each percent was
 * reached.
 */
function progressAgainstTime({ clicked, ready, progress }, cpuAt) {
  const total = ready - clicked;
  const shownAt = (at) => {
    let value = 0;
    for (const [time, percent] of progress) if (time - clicked <= at) value = percent;
    return value;
  };
  const row = Array.from({ length: 10 }, (_, i) => {
    const at = ((i + 1) / 10) * total;
    return `${(at / 1000).toFixed(1)} s ${shownAt(at)}%`;
  });
  const wall = paceOver([[clicked, 0], ...progress, [ready, 100]]);
  const cpu = paceOver(
    [[clicked, 0], ...progress, [ready, 100]].map(([time, percent]) => [cpuAt(time), percent]),
  );
  const seconds = (slices) => slices.map((ms) => (ms / 1000).toFixed(2)).join(' / ');
  const lines = [
    `${row.join(', ')}`,
    `  slices of the bar from 2 % to 98 % took ${seconds(wall.slices)} s; ` +
      `pace factor (quickest rate over slowest) ${wall.pace.toFixed(2)}`,
    `  against the page renderers' CPU time: ${seconds(cpu.slices)} s; ` +
      `pace factor ${cpu.pace.toFixed(2)}`,
  ];
  if (process.env.PROGRESS_TRACE) {
    const trace = progress.map(
      ([time, percent]) => `${((time - clicked) / 1000).toFixed(2)}:${percent}`,
    );
    lines.push(`  trace (s:percent) ${trace.join(' ')} ready:${(total / 1000).toFixed(2)}`);
  }
  return { text: lines.join('\n'), pace: wall.pace, cpuPace: cpu.pace };
}

/**
 * The pace of the bar over `points` ([clock, percent], from 0 to 100 %): the clock each of 10
 * equal slices from 2 % to 98 % took, and the quickest slice's rate over the slowest one's. The
 * bar changes at most 5 times a second; between two changes the work is taken to go on evenly
 * (a stall shows as a long interval).
 */
function paceOver(points) {
  const reached = (percent) => {
    for (let i = 1; i < points.length; i += 1) {
      const [t1, v1] = points[i];
      if (v1 < percent) continue;
      const [t0, v0] = points[i - 1];
      const share = v1 > v0 ? Math.max(0, percent - v0) / (v1 - v0) : 1;
      return t0 + share * (t1 - t0);
    }
    return points.at(-1)[0];
  };
  const edges = Array.from({ length: 11 }, (_, i) => 2 + (96 * i) / 10);
  const slices = edges.slice(1).map((edge, i) => reached(edge) - reached(edges[i]));
  return { slices, pace: Math.max(...slices) / Math.max(Math.min(...slices), 1e-3) };
}

/** The value at `time` of a series of [time, value] samples, between its neighbours. */
function valueAt(samples, time) {
  const after = samples.findIndex(([t]) => t >= time);
  if (after <= 0) return samples[after === 0 ? 0 : samples.length - 1][1];
  const [t0, v0] = samples[after - 1];
  const [t1, v1] = samples[after];
  return v0 + ((time - t0) / Math.max(t1 - t0, 1e-3)) * (v1 - v0);
}

/** One answer of `seconds`, combined one way and saved; prints the figures. */
async function combineOnce(display, way, seconds, recordingMemory) {
  const app = await launch(
    join(buildDir, 'ombrevo'),
    display,
    (url) => url.startsWith('ombrevo://app/'),
    undefined,
    CAMERA_FLAGS,
  );
  try {
    const { page } = app;
    const name = `Bench ${way} ${seconds}`;
    await openScenarioForNewClient(page, name);
    const recording = await peakMemory(app, () => recordAnswer(page, name, seconds));
    if (recordingMemory) {
      const { before, peak } = recording;
      console.log(
        `memory during a ${seconds} s answer (before -> peak, MiB): page renderer ` +
          `${mib(before.page)} -> ${mib(peak.page)}; whole application ${mib(before.all)} -> ` +
          `${mib(peak.all)}; script heap ${mib(before.heap)} -> ${mib(peak.heap)}`,
      );
    }
    // Without VideoEncoder the page takes its real-time way, as an engine without WebCodecs.
    if (way === 'real-time') await page.evaluate(() => delete window.VideoEncoder);
    // Timed in the page, from the click to the status line's change, so that the time the
    // driver takes to find the button and to notice the change does not count.
    await page.evaluate(() => {
      const marks = { progress: [], origin: performance.timeOrigin };
      window.combineMarks = marks;
      document.addEventListener('click', () => (marks.clicked ??= performance.now()), true);
      new MutationObserver(() => {
        const status = document.querySelector('.detail-screen-active [role="status"]');
        if (status?.textContent?.startsWith('Combined video ready')) {
          marks.ready ??= performance.now();
        }
        const bar = document.querySelector('.detail-screen-active [role="progressbar"]');
        const value = Number(bar?.getAttribute('aria-valuenow'));
        if (bar && marks.clicked !== undefined && value !== marks.progress.at(-1)?.[1]) {
          marks.progress.push([performance.now(), value]);
        }
      }).observe(document.body, {
        subtree: true,
        childList: true,
        characterData: true,
        attributes: true,
        attributeFilter: ['aria-valuenow'],
      });
    });
    let cpuSamples = [];
    const combining = await peakMemory(app, async () => {
      cpuSamples = await rendererCpu(app, async () => {
        await click(page, 'Combine Videos', '.detail-screen-active');
        await waitForStatus(
          page,
          "Combined video ready. Save it into the client's folder when ready.",
        );
      });
    });
    const marks = await page.evaluate(() => window.combineMarks);
    const combineMs = marks.ready - marks.clicked;
    const saveStart = performance.now();
    await click(page, 'Save Combo', '.detail-screen-active');
    await waitForStatus(page, "Combined video saved to this client's media folder.");
    const saveMs = performance.now() - saveStart;

    const state = JSON.parse(
      readFileSync(join(app.dataHome, 'com.ombrevo.desktop', 'desktop-state.json'), 'utf8'),
    );
    const videoPath = state.progress[0].compositePath;
    const mediaSeconds = lastPacketSeconds(videoPath);
    const bytes = readFileSync(videoPath).length;
    console.log(
      `combine ${way}: ${(combineMs / 1000).toFixed(2)} s for ${mediaSeconds.toFixed(2)} s of media ` +
        `(3 s scenario + ${seconds} s answer, ${videoFrames(videoPath)} frames): ratio ` +
        `${(combineMs / 1000 / mediaSeconds).toFixed(3)}; page renderer ` +
        `${mib(combining.before.page)} -> peak ${mib(combining.peak.page)} MiB`,
    );
    const { text, pace, cpuPace } = progressAgainstTime(marks, (time) =>
      valueAt(cpuSamples, marks.origin + time),
    );
    console.log(`progress ${way}, ${seconds} s answer: ${text}`);
    console.log(
      `save ${way}: ${saveMs.toFixed(0)} ms for ${mib(bytes)} MiB video plus poster ("Save Combo" to saved status)`,
    );
    return { pace, cpuPace };
  } finally {
    await app.stop();
  }
}

const xvfb = await startXvfb();
try {
  console.log(`load average at start: ${readFileSync('/proc/loadavg', 'utf8').trim()}`);
  for (const seconds of [answerSeconds, longAnswerSeconds]) {
    for (const way of (process.env.WAYS ?? 'fast,real-time').split(',')) {
      const paces = [];
      for (let run = 0; run < runs; run += 1) {
        paces.push(
          await combineOnce(
            xvfb.display,
            way,
            seconds,
            way === 'fast' && seconds === longAnswerSeconds && run === 0,
          ),
        );
      }
      if (runs > 1) {
        const summary = (values) =>
          `${values.map((value) => value.toFixed(2)).join(', ')} (median ${median(values).toFixed(2)})`;
        console.log(
          `pace factor ${way}, ${seconds} s answer, ${runs} runs: against time ` +
            `${summary(paces.map((run) => run.pace))}; against CPU time ` +
            `${summary(paces.map((run) => run.cpuPace))}`,
        );
      }
    }
  }
  console.log(`load average at end: ${readFileSync('/proc/loadavg', 'utf8').trim()}`);
} finally {
  await xvfb.stop();
}
