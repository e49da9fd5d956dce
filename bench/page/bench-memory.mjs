// The host's resident memory around large saves, and how long a second launch takes to hand
// over to the running copy. For a 64 MiB and a 200 MiB save through the real bridge (the page
// converts a blob to base64 as it does for a combined video) it prints the resident size of
// the host process before, at the peak (sampled every 20 ms), and 5 s after the save; then the
// median time from spawning a second copy on the same data until it has ended.
// Usage: node bench/page/bench-memory.mjs [handover-rounds=5] [build-dir=build]
import { spawn } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import { resolve } from 'node:path';
import { launch, median, startXvfb } from './harness.mjs';

const rounds = Number(process.argv[2] ?? 5);
const buildDir = resolve(process.argv[3] ?? 'build');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function residentMiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) / 1024;
}

function save(page, size) {
  return page.evaluate(async (bytesWanted) => {
    let bytes = new Uint8Array(bytesWanted);
    for (let at = 0; at < bytesWanted; at += 65536) {
      crypto.getRandomValues(bytes.subarray(at, Math.min(bytesWanted, at + 65536)));
    }
    let blob = new Blob([bytes], { type: 'video/webm' });
    bytes = null;
    let dataUrl = await new Promise((ok, fail) => {
      const reader = new FileReader();
      reader.onload = () => ok(reader.result);
      reader.onerror = () => fail(reader.error);
      reader.readAsDataURL(blob);
    });
    blob = null;
    const base64Data = dataUrl.slice(dataUrl.indexOf(',') + 1);
    dataUrl = null;
    return window.__OMBREVO_HOST__.invoke('save_patient_video', {
      patientId: 'bench',
      levelId: 1,
      kind: 'composite',
      mimeType: 'video/webm',
      base64Data,
    });
  }, size);
}

function exited(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((ok) => child.once('exit', ok));
}

const xvfb = await startXvfb();
try {
  const app = await launch(`${buildDir}/ombrevo`, xvfb.display, (u) =>
    u.startsWith('ombrevo://app/'),
  );
  try {
    const pid = app.child.pid;
    await sleep(3000);
    for (const mib of [64, 200]) {
      const before = residentMiB(pid);
      let peak = before;
      const sampler = setInterval(() => (peak = Math.max(peak, residentMiB(pid))), 20);
      const path = await save(app.page, mib << 20);
      clearInterval(sampler);
      peak = Math.max(peak, residentMiB(pid));
      if (statSync(path).size !== mib << 20) throw new Error(`wrong size on disk: ${path}`);
      await sleep(5000);
      const after = residentMiB(pid);
      console.log(
        `${mib} MiB save: host resident ${before.toFixed(0)} MiB before, ${peak.toFixed(0)} MiB at the peak,` +
          ` ${after.toFixed(0)} MiB 5 s after (${(after - before).toFixed(0)} MiB above before)`,
      );
    }

    const env = { ...app.env };
    delete env.QTWEBENGINE_REMOTE_DEBUGGING;
    const times = [];
    for (let round = 0; round < rounds; round++) {
      const started = performance.now();
      const second = spawn(`${buildDir}/ombrevo`, [], { env, stdio: 'ignore' });
      const code = await exited(second);
      if (code !== 0) throw new Error(`the second copy ended with ${code}`);
      times.push(performance.now() - started);
    }
    console.log(
      `second launch hands over and ends in ${median(times).toFixed(0)} ms (median of ${rounds})`,
    );
  } finally {
    await app.stop();
  }
} finally {
  await xvfb.stop();
}
