// The host against another account and against a second copy that cannot hand over.
import { execFileSync, spawn } from 'node:child_process';
import {
  chmodSync,
  chownSync,
  mkdtempSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { launchApp, launchSecondCopy, repoRoot } from './harness';

const isRoot = process.getuid?.() === 0;

const clients = ['Ada Lovelace', 'Brook Tan'];
const storedState = {
  patients: clients.map((name, i) => ({
    id: `00000000-0000-4000-8000-00000000000${i}`,
    name,
    age: null,
    notes: '',
    createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z',
  })),
  progress: [],
  activePatientId: null,
  settings: { shareAnonymousUsageData: true },
};

// The ports the process listens on at 127.0.0.1.
function listeningPorts(pid: number): number[] {
  const lines = execFileSync('ss', ['-Hltnp']).toString().split('\n');
  return lines
    .filter((l) => l.includes(`pid=${pid},`) && / 127\.0\.0\.1:\d+ /.test(l))
    .map((l) => Number(/ 127\.0\.0\.1:(\d+) /.exec(l)?.[1]));
}

// X11 ids of the windows titled "Ombrevo Desktop" (the main window and any message window).
function ombrevoWindows(display: string): string[] {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], {
    env: { ...process.env, DISPLAY: display },
  }).toString();
  return tree
    .split('\n')
    .filter((l) => l.includes('"Ombrevo Desktop": ("ombrevo"'))
    .map((l) => l.trim().split(' ')[0]);
}

async function until<T>(what: () => T | undefined, ms: number): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = what();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error('timed out');
    await new Promise((ok) => setTimeout(ok, 100));
  }
}

it.skipIf(!isRoot)(
  'another account holding 80 idle connections does not keep the page from its clients',
  async () => {
    const app = await launchApp({
      setup: ({ dataDir }) => {
        mkdirSync(dataDir, { recursive: true });
        writeFileSync(join(dataDir, 'desktop-state.json'), JSON.stringify(storedState));
      },
    });
    // As "nobody": 80 connections to each port the window listens on, sending nothing.
    const attacker = spawn(
      'setpriv',
      [
        '--reuid=65534',
        '--regid=65534',
        '--clear-groups',
        // The system's Python: another account cannot run one installed under /root.
        '/usr/bin/python3',
        '-c',
        `import socket, sys, time
held = []
for port in map(int, sys.argv[1:]):
    for _ in range(80):
        s = socket.create_connection(("127.0.0.1", port))
        held.append(s)
print("ready", flush=True)
time.sleep(600)`,
        ...listeningPorts(app.process.pid!)
          .filter((port) => !app.env.QTWEBENGINE_REMOTE_DEBUGGING.endsWith(`:${port}`))
          .map(String),
      ],
      { stdio: ['ignore', 'pipe', 'inherit'] },
    );
    try {
      await new Promise<void>((ok, fail) => {
        attacker.stdout?.once('data', () => ok());
        attacker.once('exit', (code) => fail(new Error(`attacker ended: ${code}`)));
      });
      // A fresh start of the page while they are held: it loads the stored clients.
      await app.page.reload();
      await app.page.waitForSelector('.client-list-card', { timeout: 30_000 });
      const names = await app.page.$$eval('.client-list-card strong', (all) =>
        all.map((n) => n.textContent),
      );
      expect(names).toEqual(clients);
    } finally {
      attacker.kill('SIGKILL');
      await app.stop();
    }
  },
  120_000,
);

it('a second copy with another runtime folder opens no second window: it says so and ends with 0', async () => {
  const runtimeA = mkdtempSync(join(tmpdir(), 'ombrevo-runtime-a-'));
  const runtimeB = mkdtempSync(join(tmpdir(), 'ombrevo-runtime-b-'));
  const app = await launchApp({ env: { XDG_RUNTIME_DIR: runtimeA } });
  try {
    const [main] = await until(() => {
      const found = ombrevoWindows(app.display);
      return found.length === 1 ? found : undefined;
    }, 10_000);
    const env: Record<string, string> = { ...app.env, XDG_RUNTIME_DIR: runtimeB };
    delete env.QTWEBENGINE_REMOTE_DEBUGGING;
    const second = spawn(app.executable, [], { env, stdio: 'ignore' });
    const exited = new Promise<number | null>((ok) => second.once('exit', (code) => ok(code)));
    try {
      // Its message window appears (after the 3 s it tries to reach the running copy) ...
      const message = await until(
        () => ombrevoWindows(app.display).find((id) => id !== main),
        30_000,
      );
      // ... and closing it ends the second copy; the first still runs, alone.
      execFileSync('python3', [join(repoRoot, 'tests/app/close-window.py'), message], {
        env: { ...process.env, DISPLAY: app.display },
      });
      expect(await exited).toBe(0);
      expect(ombrevoWindows(app.display)).toEqual([main]);
      expect(app.process.exitCode).toBeNull();
    } finally {
      second.kill('SIGKILL');
    }
  } finally {
    await app.stop();
  }
}, 120_000);

it('a start-up whose load fails shows the message and leaves the state file byte for byte', async () => {
  // Written with an unusual layout, so that any rewrite would show.
  const stored = JSON.stringify(storedState, null, 3) + '\n';
  const app = await launchApp({
    setup: ({ dataDir }) => {
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(join(dataDir, 'desktop-state.json'), stored);
    },
  });
  try {
    const stateFile = join(app.dataDir, 'desktop-state.json');
    // The host unreachable for the page's load: its calls of load_app_state fail.
    let blocking = true;
    await app.page.setRequestInterception(true);
    app.page.on('request', (request) => {
      if (blocking && request.url().includes('/invoke/load_app_state')) {
        void request.abort('connectionrefused');
      } else {
        void request.continue();
      }
    });
    await app.page.reload();
    const alert = await app.page.waitForSelector('[role="alert"]', { timeout: 30_000 });
    expect(await alert!.evaluate((n) => n.textContent)).toContain(
      'Could not open your workspace. Nothing on this computer was changed.',
    );
    expect(await app.page.$('.client-list-card')).toBeNull();
    await app.page.screenshot({ path: join(repoRoot, 'test-results/screenshots/load-failed.png') });

    // Keyboard: "Try again" has the focus; while the host stays unreachable, nothing changes.
    await app.page.keyboard.press('Enter');
    await app.page.waitForSelector('[role="alert"]', { timeout: 30_000 });
    expect(readFileSync(stateFile, 'utf8')).toBe(stored);

    blocking = false;
    await app.page.click('[role="alert"] button');
    await app.page.waitForSelector('.client-list-card', { timeout: 30_000 });
    const names = await app.page.$$eval('.client-list-card strong', (all) =>
      all.map((n) => n.textContent),
    );
    expect(names).toEqual(clients);
    expect(readFileSync(stateFile, 'utf8')).toBe(stored);
  } finally {
    await app.stop();
  }
}, 120_000);

// A data folder this copy may not use is never run on: the window says why, naming the folder or
// file at fault, and the process ends with 101 without touching the folder.
const refusedFolders: {
  name: string;
  rootOnly: boolean;
  plant: (dataDir: string) => void;
  cause: (dataDir: string) => string;
}[] = [
  {
    name: 'a folder planted as instance.lock',
    rootOnly: false,
    plant: (dataDir) => mkdirSync(join(dataDir, 'instance.lock'), { recursive: true }),
    cause: (dataDir) => `${join(dataDir, 'instance.lock')}: a folder stands in its place`,
  },
  {
    name: 'a link planted as instance.lock',
    rootOnly: false,
    plant: (dataDir) => symlinkSync(join(dataDir, '..', 'theirs'), join(dataDir, 'instance.lock')),
    cause: (dataDir) => `${join(dataDir, 'instance.lock')}: a symbolic link stands in its place`,
  },
  {
    name: 'a data folder made first by another account',
    rootOnly: true,
    plant: (dataDir) => {
      chmodSync(dataDir, 0o777);
      chownSync(dataDir, 65534, 65534);
    },
    cause: (dataDir) => `${dataDir}: the folder belongs to another account`,
  },
];

it.each(refusedFolders)(
  '$name refuses the copy with a message naming it',
  async (c) => {
    if (c.rootOnly && !isRoot) {
      console.log(`skipped (needs root, to give the folder to the account nobody): ${c.name}`);
      return;
    }
    const app = await launchApp();
    try {
      const [main] = await until(() => {
        const found = ombrevoWindows(app.display);
        return found.length === 1 ? found : undefined;
      }, 10_000);
      const dataHome = mkdtempSync(join(tmpdir(), 'ombrevo-refused-'));
      const dataDir = join(dataHome, 'com.ombrevo.desktop');
      mkdirSync(dataDir, { mode: 0o700 });
      c.plant(dataDir);
      const before = readdirSync(dataDir).sort();
      const env: Record<string, string> = { ...app.env, XDG_DATA_HOME: dataHome };
      delete env.QTWEBENGINE_REMOTE_DEBUGGING;
      const copy = spawn(app.executable, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
      let stderr = '';
      copy.stderr.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
      const exited = new Promise<number | null>((ok) => copy.once('exit', (code) => ok(code)));
      try {
        const message = await until(
          () => ombrevoWindows(app.display).find((id) => id !== main),
          30_000,
        );
        execFileSync('python3', [join(repoRoot, 'tests/app/close-window.py'), message], {
          env: { ...process.env, DISPLAY: app.display },
        });
        expect(await exited).toBe(101);
        expect(stderr).toContain(`Ombrevo Desktop cannot use its data folder: ${c.cause(dataDir)}`);
        expect(readdirSync(dataDir).sort()).toEqual(before);
        expect(ombrevoWindows(app.display)).toEqual([main]);
      } finally {
        copy.kill('SIGKILL');
      }
    } finally {
      await app.stop();
    }
  },
  120_000,
);

it('deleting instance.lock while a copy runs lets no second copy in', async () => {
  const app = await launchApp();
  try {
    const [main] = await until(() => {
      const found = ombrevoWindows(app.display);
      return found.length === 1 ? found : undefined;
    }, 10_000);
    rmSync(join(app.dataDir, 'instance.lock'));
    // The second copy finds the folder owned and hands over, as with the file in place.
    const second = await launchSecondCopy(app);
    expect(second.code).toBe(0);
    expect(ombrevoWindows(app.display)).toEqual([main]);
    expect(app.process.exitCode).toBeNull();
  } finally {
    await app.stop();
  }
}, 120_000);
