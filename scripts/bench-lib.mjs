// Shared launching code of the benchmark scripts: Xvfb, a process with the DevTools protocol
// on a free port, and the page target of its window. (tests/app/harness.ts does the same for
// the tests, with typed options.)
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

export async function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

export async function startXvfb() {
  if (process.env.DISPLAY) return { display: process.env.DISPLAY, stop: async () => {} };
  const xvfb = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    },
  );
  const display = await new Promise((ok, fail) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) ok(`:${text.trim()}`);
    });
    xvfb.once('exit', () => fail(new Error('Xvfb did not start')));
  });
  return { display, stop: () => end(xvfb) };
}

async function end(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const done = new Promise((ok) => child.once('exit', ok));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await done;
  clearTimeout(timer);
}

/**
 * Starts `executable` on `display` with a fresh HOME and XDG_DATA_HOME; resolves once its
 * page whose URL passes `isPage` is reachable. `startedAt` is the wall-clock time (ms) taken
 * just before the process was spawned. `setup`, when given, receives the XDG_DATA_HOME folder
 * before the process starts (e.g. to place a state file). `chromiumFlags` are added to the
 * engine's flags.
 */
export async function launch(executable, display, isPage, setup, chromiumFlags = []) {
  const root = mkdtempSync(join(tmpdir(), 'ombrevo-bench-'));
  mkdirSync(join(root, 'home'));
  await setup?.(join(root, 'data'));
  const port = await freePort();
  const env = {
    ...process.env,
    DISPLAY: display,
    HOME: join(root, 'home'),
    XDG_DATA_HOME: join(root, 'data'),
    QTWEBENGINE_CHROMIUM_FLAGS: ['--disable-gpu', ...chromiumFlags].join(' '),
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
  };
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  const startedAt = performance.timeOrigin + performance.now();
  const child = spawn(executable, [], { env, stdio: 'ignore' });
  let browser;
  const stop = async () => {
    await browser?.disconnect().catch(() => undefined);
    await end(child);
    rmSync(root, { recursive: true, force: true });
  };
  try {
    for (let tries = 0; ; tries++) {
      try {
        if ((await fetch(`http://127.0.0.1:${port}/json/version`)).ok) break;
      } catch {
        // not listening yet
      }
      if (tries > 600 || child.exitCode !== null) throw new Error(`${executable} did not come up`);
      await new Promise((r) => setTimeout(r, 50));
    }
    browser = await puppeteer.connect({
      browserURL: `http://127.0.0.1:${port}`,
      defaultViewport: null,
    });
    const target = await browser.waitForTarget((t) => isPage(t.url()), { timeout: 60_000 });
    const page = await target.page();
    return { page, pid: child.pid, startedAt, dataHome: join(root, 'data'), child, env, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
