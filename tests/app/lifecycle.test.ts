import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { launchApp, repoRoot } from './harness';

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
