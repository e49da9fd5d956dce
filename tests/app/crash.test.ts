import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import {
  appIdentifier,
  launchApp,
  launchSecondCopy,
  makeAppRoot,
  type AppSession,
  type HostWindow,
} from './harness';

// The n-th state sent: it grows with n, so later saves take longer to write, and its first
// client's id tells which state a file holds.
function stateNumber(n: number) {
  return {
    patients: Array.from({ length: 40 + 8 * n }, (_, i) => ({
      id: `s${n}-c${i}`,
      name: `Client ${i} of state ${n}`,
      age: i % 3 === 0 ? null : String(i % 90),
      notes: 'n'.repeat(2000),
      createdAt: '2026-12-14T10:00:00.000Z',
      updatedAt: '2026-12-14T10:00:00.000Z',
    })),
    progress: [],
    activePatientId: null,
    settings: { shareAnonymousUsageData: n % 2 === 0 },
  };
}

const temporaryName = /^\.(desktop-state\.json|device-uuid\.txt)\.[A-Za-z0-9]{6}$/;

/** Saves states n, n+1, … one after another until the application dies; the last answered. */
async function saveUntilKilled(
  app: AppSession,
  first: number,
  onAnswered: (n: number) => void,
): Promise<number> {
  for (let n = first; ; n++) {
    try {
      await app.page.evaluate(
        (state) =>
          (window as unknown as HostWindow).__OMBREVO_HOST__.invoke('save_app_state', { state }),
        stateNumber(n),
      );
    } catch {
      return n;
    }
    onAnswered(n);
  }
}

it('keeps a whole state, never older than the last answered save, through hard kills mid-save', async () => {
  const root = makeAppRoot();
  const dataDir = join(root, 'data', appIdentifier);
  const stateFile = join(dataDir, 'desktop-state.json');
  let answered = -1;
  let next = 0;
  try {
    for (let kill = 0; kill < 12; kill++) {
      const app = await launchApp({ root });
      try {
        // Whatever the last kill interrupted has been cleared away by this start.
        expect(await app.page.evaluate(() => document.readyState)).toBe('complete');
        const leftovers = existsSync(dataDir)
          ? readdirSync(dataDir).filter((name) => temporaryName.test(name))
          : [];
        expect(leftovers, `after kill ${kill}`).toEqual([]);

        const saving = saveUntilKilled(app, next, (n) => (answered = n));
        await new Promise((r) => setTimeout(r, 300 + Math.random() * 1200));
        app.process.kill('SIGKILL');
        next = (await saving) + 1;
      } finally {
        await app.stop();
      }

      if (answered >= 0) expect(existsSync(stateFile), `kill ${kill}`).toBe(true);
      if (!existsSync(stateFile)) continue;
      const kept = JSON.parse(readFileSync(stateFile, 'utf8')) as ReturnType<typeof stateNumber>;
      const n = Number(/^s(\d+)-c0$/.exec(kept.patients[0]?.id ?? '')?.[1] ?? NaN);
      expect(n, `kill ${kill}: the state file holds no state that was sent`).toBeGreaterThanOrEqual(
        answered,
      );
      expect(n, `kill ${kill}`).toBeLessThan(next);
      expect(kept, `kill ${kill}`).toEqual(stateNumber(n));
    }
    expect(answered).toBeGreaterThan(0);

    // After the kills, a fresh start owns the data folder at once: a further launch hands over.
    const app = await launchApp({ root });
    try {
      expect(readdirSync(dataDir).filter((name) => temporaryName.test(name))).toEqual([]);
      expect((await launchSecondCopy(app)).code).toBe(0);
    } finally {
      await app.stop();
    }
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}, 600_000);
