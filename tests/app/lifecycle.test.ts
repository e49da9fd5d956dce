import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { launchApp, launchSecondCopy, repoRoot, type HostWindow } from './harness';

// The window's X11 id, from the tree of the display (the window whose class is "ombrevo").
function windowId(display: string): string {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], {
    env: { ...process.env, DISPLAY: display },
  }).toString();
  const line = tree.split('\n').find((l) => l.includes('"Ombrevo Desktop": ("ombrevo"'));
  if (!line) throw new Error(`no window:\n${tree}`);
  return line.trim().split(' ')[0];
}

it('ends with status 0 when the window is closed', async () => {
  const app = await launchApp();
  try {
    const exit = new Promise<number | null>((ok) => app.process.once('exit', (code) => ok(code)));
    execFileSync('python3', [join(repoRoot, 'tests/app/close-window.py'), windowId(app.display)], {
      env: { ...process.env, DISPLAY: app.display },
    });
    expect(await exit).toBe(0);
  } finally {
    await app.stop();
  }
});

it('reports a window that cannot be opened on stderr and ends with status 101', () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.QT_QPA_PLATFORM;
  let status = 0;
  let stderr = '';
  try {
    execFileSync(join(repoRoot, 'build', 'ombrevo'), [], {
      env,
      stdio: ['ignore', 'ignore', 'pipe'],
    });
  } catch (error) {
    const failed = error as { status: number; stderr: Buffer };
    status = failed.status;
    stderr = failed.stderr.toString();
  }
  expect(status).toBe(101);
  expect(stderr).toMatch(/^error while running Ombrevo Desktop: \S/);
});

it('hands a second launch on the same data over to the running copy, which keeps its state', async () => {
  const app = await launchApp();
  try {
    const invoke = (command: string, args?: Record<string, unknown>) =>
      app.page.evaluate(
        (name, commandArgs) =>
          (window as unknown as HostWindow).__OMBREVO_HOST__.invoke(name, commandArgs),
        command,
        args,
      );
    const state = {
      patients: [{ id: 'p1', name: 'Ada', age: null, notes: '', createdAt: 't', updatedAt: 't' }],
      progress: [],
      activePatientId: null,
      settings: { shareAnonymousUsageData: true },
    };
    await invoke('save_app_state', { state });
    const device = await invoke('get_or_create_device_uuid');
    // What looks like an interrupted save's leftover may be the running copy's save in flight:
    // a copy that hands over must leave it alone.
    const inFlight = join(app.dataDir, '.desktop-state.json.Ab12Cd');
    writeFileSync(inFlight, '{');

    for (let i = 0; i < 2; i++) {
      const second = await launchSecondCopy(app);
      expect(second.code).toBe(0);
      expect(second.ms).toBeLessThan(3000);
    }
    expect(app.process.exitCode).toBeNull();
    expect(await invoke('load_app_state')).toEqual(state);
    expect(await invoke('get_or_create_device_uuid')).toBe(device);
    expect(readFileSync(join(app.dataDir, 'device-uuid.txt'), 'utf8')).toBe(device);
    expect(readFileSync(inFlight, 'utf8')).toBe('{');
  } finally {
    await app.stop();
  }
});

it('at start-up removes what interrupted saves left, and nothing else', async () => {
  const leftovers = ['.desktop-state.json.a1B2c3', '.device-uuid.txt.Zz09Yy'];
  const kept = ['desktop-state.json', 'desktop-state.unreadable-1700000000.json', 'notes.txt'];
  const app = await launchApp({
    setup: ({ dataDir }) => {
      mkdirSync(dataDir, { recursive: true });
      for (const name of [...leftovers, ...kept]) {
        writeFileSync(join(dataDir, name), '{"patients":[],"progress":[]}');
      }
    },
  });
  try {
    const names = readdirSync(app.dataDir);
    for (const name of leftovers) expect(names).not.toContain(name);
    for (const name of kept) expect(names).toContain(name);
  } finally {
    await app.stop();
  }
});
