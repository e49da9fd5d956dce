// The benchmarks start the window with the tests' harness (tests/app/harness.ts); this file
// only adapts it to the benchmarks' calls: one Xvfb for a whole run, the executable run where
// it was built (with the build's scenario media), and the engine flags given by the benchmark.
import { register } from 'node:module';
import { dirname } from 'node:path';

register('./ts-hooks.mjs', import.meta.url);
const harness = await import('../../tests/app/harness.ts');

/** One display for every launch of a run: $DISPLAY when set, else an Xvfb of its own. */
export async function startXvfb() {
  if (process.env.DISPLAY) return { display: process.env.DISPLAY, stop: async () => {} };
  const { display, process: xvfb } = await harness.startXvfb();
  const stop = async () => {
    if (xvfb.exitCode !== null || xvfb.signalCode !== null) return;
    const ended = new Promise((done) => xvfb.once('exit', done));
    xvfb.kill('SIGTERM');
    await ended;
  };
  return { display, stop };
}

/**
 * Starts `executable` on `display`; resolves once its page whose URL passes `isPage` has
 * loaded. `setup` receives the XDG_DATA_HOME folder before the process starts; `startedAt`
 * is the wall-clock time (ms) taken just before the process was spawned.
 */
export async function launch(executable, display, isPage, setup, chromiumFlags = []) {
  const app = await harness.launchApp({
    executable,
    copyExecutable: false,
    isPage,
    setup: setup && ((dirs) => setup(dirname(dirs.dataDir))),
    env: {
      DISPLAY: display,
      QTWEBENGINE_CHROMIUM_FLAGS: ['--disable-gpu', ...chromiumFlags].join(' '),
    },
  });
  return { ...app, pid: app.process.pid, child: app.process, dataHome: dirname(app.dataDir) };
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
