import { execFileSync } from 'node:child_process';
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
