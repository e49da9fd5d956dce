import { readFileSync, statSync } from 'node:fs';
import type { Page } from 'puppeteer-core';
import { expect, it } from 'vitest';
import { launchApp, type HostWindow } from './harness';

function residentMiB(pid: number): number {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)?.[1]) / 1024;
}

async function settledResident(pid: number, page: Page): Promise<number> {
  // The window is still painting and loading when it first answers: take the lowest of a
  // few samples, each once the page has painted a frame and gone idle.
  let lowest = Infinity;
  for (let i = 0; i < 10; i++) {
    await page.evaluate(
      () =>
        new Promise<void>((idle) =>
          requestAnimationFrame(() => requestIdleCallback(() => idle(), { timeout: 5_000 })),
        ),
    );
    lowest = Math.min(lowest, residentMiB(pid));
  }
  return lowest;
}

it('gives the memory of a large save back to the system', async () => {
  const app = await launchApp();
  try {
    const pid = app.process.pid!;
    await app.page.evaluate(() =>
      (window as unknown as HostWindow).__OMBREVO_HOST__.invoke('load_app_state'),
    );
    const before = await settledResident(pid, app.page);
    const size = 64 << 20;
    const path = await app.page.evaluate(async (bytesWanted) => {
      let bytes: Uint8Array<ArrayBuffer> | null = new Uint8Array(bytesWanted);
      for (let at = 0; at < bytesWanted; at += 65536) {
        crypto.getRandomValues(bytes.subarray(at, Math.min(bytesWanted, at + 65536)));
      }
      let blob: Blob | null = new Blob([bytes]);
      bytes = null;
      let dataUrl: string | null = await new Promise<string>((ok) => {
        const reader = new FileReader();
        reader.onload = () => ok(String(reader.result));
        reader.readAsDataURL(blob!);
      });
      blob = null;
      const base64Data = dataUrl.slice(dataUrl.indexOf(',') + 1);
      dataUrl = null;
      return (window as unknown as HostWindow).__OMBREVO_HOST__.invoke('save_patient_video', {
        patientId: 'p1',
        levelId: 1,
        kind: 'composite',
        mimeType: 'video/webm',
        base64Data,
      });
    }, size);
    expect(statSync(String(path)).size).toBe(size);

    // Within 50 MB of where it was, once the save has ended (waited for, up to 30 s).
    const deadline = Date.now() + 30_000;
    let now = residentMiB(pid);
    while (now > before + 50 && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 250));
      now = residentMiB(pid);
    }
    expect(now - before, `before ${before.toFixed(0)} MiB, now ${now.toFixed(0)} MiB`).toBeLessThan(
      50,
    );
  } finally {
    await app.stop();
  }
});
