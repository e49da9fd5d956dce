// Drives the real application window: starts Xvfb (unless $DISPLAY is set), launches
// build/ombrevo with a fresh HOME and XDG_DATA_HOME and the DevTools protocol on a free
// loopback port, connects puppeteer-core to it and hands back the page. On Windows
// (tests/drivers/windows-acceptance.ps1) it drives ombrevo.exe ($OMBREVO_APP_EXECUTABLE, else
// build-windows/ombrevo.exe) on the desktop instead, with the DevTools protocol and a private
// engine data folder given through WebView2's environment variables; there is no Xvfb, and the
// data folder is the user's own (%APPDATA%\com.ombrevo.desktop). stop() ends
// everything that launchApp() started and removes its temporary folders, also when the
// launch itself failed half-way.
//
//   const app = await launchApp({ setup: ({ resourceDir }) => makeClip(...) });
//   try { await app.page.evaluate(...) } finally { await app.stop(); }
import { spawn, type ChildProcess } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer, { type Browser, type Page } from 'puppeteer-core';

export const onWindows = process.platform === 'win32';
export const repoRoot = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const builtExecutable =
  process.env.OMBREVO_APP_EXECUTABLE ??
  (onWindows ? join(repoRoot, 'build-windows', 'ombrevo.exe') : join(repoRoot, 'build', 'ombrevo'));
export const appIdentifier = 'com.ombrevo.desktop';
export const pageOrigin = onWindows ? 'https://page.ombrevo.invalid' : 'ombrevo://app';
// What the Windows executable needs beside it when it runs from a copy.
const windowsCompanions = ['WebView2Loader.dll', 'e_sqlite3.dll'];

/** The window's global scope with the bridge object, for casts inside page.evaluate(). */
export interface HostWindow {
  __OMBREVO_HOST__: {
    invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>;
    convertFileSrc: (absolutePath: string) => string;
  };
}

export interface AppDirs {
  /** Fresh HOME of the application. */
  homeDir: string;
  /** $XDG_DATA_HOME/com.ombrevo.desktop: state file, device id, patients/ (not created). */
  dataDir: string;
  /** Folder of the executable that runs: the resource directory of the local-file scope. */
  resourceDir: string;
}

export interface LaunchOptions {
  /** Executable to run; by default build/ombrevo. */
  executable?: string;
  /**
   * Run a copy of the executable from a fresh folder (the default), so that a test can place
   * scenario media beside it without touching build/. With false the executable runs where it
   * is and its folder (with the build's installed media) is the resource directory.
   */
  copyExecutable?: boolean;
  /** Called before the application starts, e.g. to install media or write a state file. */
  setup?: (dirs: AppDirs) => void | Promise<void>;
  /** Extra environment variables for the application. */
  env?: Record<string, string>;
  /** Which target is the window's page; by default a URL on the page origin. */
  isPage?: (url: string) => boolean;
  /** How long to wait for the window's page; default 60 s. */
  timeoutMs?: number;
  /**
   * Folder for HOME, the data and the executable's copy, made by an earlier launch or by
   * makeAppRoot(); it is kept by stop(). By default a fresh folder is made and removed.
   */
  root?: string;
}

export interface AppSession extends AppDirs {
  browser: Browser;
  /** The page target of the window (ombrevo://app/...), loaded. */
  page: Page;
  process: ChildProcess;
  /** The executable that runs and the environment it was given. */
  executable: string;
  env: Record<string, string>;
  /** The folder holding HOME, the data and the executable's copy. */
  root: string;
  /** Wall-clock time (ms) taken just before the process was spawned. */
  startedAt: number;
  /** X display the window is on, e.g. ":7". */
  display: string;
  /** Everything the application has written to stderr so far. */
  stderr(): string;
  /** Ends the application (and Xvfb when started here); resolves with its exit code. */
  stop(): Promise<number | null>;
}

export async function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() =>
        typeof address === 'object' && address
          ? resolvePort(address.port)
          : reject(new Error('no port')),
      );
    });
  });
}

function exited(child: ChildProcess): Promise<number | null> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((done) => child.once('exit', (code) => done(code)));
}

async function endProcess(child: ChildProcess, graceMs = 5000): Promise<number | null> {
  if (child.exitCode !== null || child.signalCode !== null) return child.exitCode;
  const result = exited(child);
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
  try {
    return await result;
  } finally {
    clearTimeout(timer);
  }
}

/** Starts Xvfb on a free display number; resolves with the display name and the process. */
export async function startXvfb(): Promise<{ display: string; process: ChildProcess }> {
  const xvfb = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    },
  );
  let errors = '';
  xvfb.stderr?.on('data', (d: Buffer) => (errors += d.toString()));
  const fd3 = xvfb.stdio[3] as NodeJS.ReadableStream;
  const display = await new Promise<string>((ok, fail) => {
    let text = '';
    fd3.on('data', (d: Buffer) => {
      text += d.toString();
      if (text.includes('\n')) ok(`:${text.trim()}`);
    });
    xvfb.once('exit', () => fail(new Error(`Xvfb did not start: ${errors}`)));
  });
  return { display, process: xvfb };
}

async function waitForDevTools(
  port: number,
  app: ChildProcess,
  deadline: number,
  log: () => string,
) {
  for (;;) {
    if (app.exitCode !== null || app.signalCode !== null) {
      throw new Error(
        `ombrevo exited (${app.exitCode ?? app.signalCode}) before its window:\n${log()}`,
      );
    }
    try {
      const response = await fetch(`http://127.0.0.1:${port}/json/version`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error(`no DevTools endpoint on ${port}:\n${log()}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Launches the application; see the file comment. */
/** A fresh folder for launchApp({ root }); the caller removes it. */
export function makeAppRoot(): string {
  return mkdtempSync(join(tmpdir(), 'ombrevo-app-'));
}

export async function launchApp(options: LaunchOptions = {}): Promise<AppSession> {
  const keepRoot = options.root !== undefined;
  const root = options.root ?? makeAppRoot();
  const homeDir = join(root, 'home');
  const dataHome = join(root, 'data');
  mkdirSync(homeDir, { recursive: true });
  mkdirSync(dataHome, { recursive: true });
  let executable = options.executable ?? builtExecutable;
  if (options.copyExecutable ?? true) {
    const copy = join(root, 'app', onWindows ? 'ombrevo.exe' : 'ombrevo');
    mkdirSync(dirname(copy), { recursive: true });
    if (!existsSync(copy)) copyFileSync(executable, copy);
    for (const companion of onWindows ? windowsCompanions : []) {
      const source = join(dirname(executable), companion);
      if (existsSync(source) && !existsSync(join(dirname(copy), companion))) {
        copyFileSync(source, join(dirname(copy), companion));
      }
    }
    executable = copy;
  }
  const dirs: AppDirs = {
    homeDir,
    // Windows keeps it in the known folder, which no variable moves.
    dataDir: onWindows
      ? join(process.env.APPDATA ?? homeDir, appIdentifier)
      : join(dataHome, appIdentifier),
    resourceDir: dirname(executable),
  };

  let xvfb: ChildProcess | undefined;
  let app: ChildProcess | undefined;
  let browser: Browser | undefined;
  let stderr = '';
  const stop = async (): Promise<number | null> => {
    await browser?.disconnect().catch(() => undefined);
    const code = app ? await endProcess(app) : null;
    if (xvfb) await endProcess(xvfb);
    if (!keepRoot) rmSync(root, { recursive: true, force: true });
    return code;
  };

  try {
    await options.setup?.(dirs);
    let display = process.env.DISPLAY ?? '';
    if (onWindows) {
      console.info('Xvfb skipped: on Windows the window opens on the desktop');
    } else if (!display) {
      const started = await startXvfb();
      xvfb = started.process;
      display = started.display;
    }
    const port = await freePort();
    const env: Record<string, string> = {
      ...(process.env as Record<string, string>),
      DISPLAY: display,
      HOME: homeDir,
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: join(homeDir, '.config'),
      XDG_CACHE_HOME: join(homeDir, '.cache'),
      QTWEBENGINE_CHROMIUM_FLAGS:
        '--disable-gpu --use-fake-device-for-media-stream --use-fake-ui-for-media-stream',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      ...options.env,
    };
    delete env.WAYLAND_DISPLAY;
    if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
    if (onWindows) {
      env.WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS = `--remote-debugging-port=${port} --use-fake-device-for-media-stream --use-fake-ui-for-media-stream`;
      env.WEBVIEW2_USER_DATA_FOLDER = join(root, 'engine');
      // The protocol the suite speaks is DevTools' own, off unless a developer asks for it.
      env.OMBREVO_DEVTOOLS = '1';
      Object.assign(env, options.env);
    }
    const startedAt = performance.timeOrigin + performance.now();
    app = spawn(executable, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    app.stderr?.on('data', (d: Buffer) => (stderr += d.toString()));

    const deadline = Date.now() + (options.timeoutMs ?? 60_000);
    await waitForDevTools(port, app, deadline, () => stderr);
    browser = await puppeteer.connect({
      browserURL: `http://127.0.0.1:${port}`,
      defaultViewport: null,
    });
    const isPage = options.isPage ?? ((url: string) => url.startsWith(`${pageOrigin}/`));
    const target = await browser.waitForTarget((t) => isPage(t.url()), {
      timeout: Math.max(1000, deadline - Date.now()),
    });
    const page = await target.page();
    if (!page) throw new Error('the window target has no page');
    await page.waitForFunction(() => document.readyState === 'complete', {
      timeout: Math.max(1000, deadline - Date.now()),
    });
    return {
      ...dirs,
      browser,
      page,
      process: app,
      executable,
      env,
      root,
      startedAt,
      display,
      stderr: () => stderr,
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

/**
 * Starts another copy of the running application with the same executable, data and display,
 * and resolves with its exit code and how long it ran (it should hand over and end at once).
 */
export async function launchSecondCopy(
  app: AppSession,
  timeoutMs = 30_000,
): Promise<{ code: number | null; ms: number }> {
  const env = { ...app.env };
  delete env.QTWEBENGINE_REMOTE_DEBUGGING;
  delete env.WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS;
  const started = Date.now();
  const second = spawn(app.executable, [], { env, stdio: 'ignore' });
  const timer = setTimeout(() => second.kill('SIGKILL'), timeoutMs);
  try {
    const code = await exited(second);
    return { code, ms: Date.now() - started };
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Writes a short H.264/AAC MP4 test clip (moving test pattern, a tone) with ffmpeg.
 * Keyframes every second so that seeking lands quickly.
 */
export async function makeClip(path: string, seconds = 3, size = '320x240'): Promise<void> {
  mkdirSync(dirname(path), { recursive: true });
  const args = [
    '-v',
    'error',
    '-y',
    '-f',
    'lavfi',
    '-i',
    `testsrc=size=${size}:rate=25:duration=${seconds}`,
    '-f',
    'lavfi',
    '-i',
    `sine=frequency=440:duration=${seconds}`,
    '-c:v',
    'libx264',
    '-pix_fmt',
    'yuv420p',
    '-g',
    '25',
    '-c:a',
    'aac',
    '-shortest',
    '-movflags',
    '+faststart',
    path,
  ];
  const ffmpeg = spawn('ffmpeg', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  ffmpeg.stderr?.on('data', (d: Buffer) => (errors += d.toString()));
  const code = await exited(ffmpeg);
  if (code !== 0) throw new Error(`ffmpeg failed (${code}): ${errors}`);
}
