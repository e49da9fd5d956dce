// The save path through the real bridge: a blob in the page converted to base64 (FileReader,
// as the page does) and sent with save_patient_video until the file is on disk. Reports the
// page's conversion, the transport and the host's share (from the Server-Timing header of
// the invoke answer) separately, for a 4 MiB and a 64 MiB blob.
// Usage: node bench/page/bench-save.mjs [rounds=3] [build-dir=build]
import { statSync } from 'node:fs';
import { resolve } from 'node:path';
import { launch, median, startXvfb } from './harness.mjs';

const rounds = Number(process.argv[2] ?? 3);
const buildDir = resolve(process.argv[3] ?? 'build');

function saveOnce(page, size) {
  return page.evaluate(async (bytesWanted) => {
    const host = window.__OMBREVO_HOST__;
    const bytes = new Uint8Array(bytesWanted);
    for (let at = 0; at < bytesWanted; at += 65536) {
      crypto.getRandomValues(bytes.subarray(at, Math.min(bytesWanted, at + 65536)));
    }
    const blob = new Blob([bytes], { type: 'video/webm' });
    const realFetch = window.fetch;
    let timing = '';
    window.fetch = async (...args) => {
      const response = await realFetch(...args);
      timing = response.headers.get('Server-Timing') ?? '';
      return response;
    };
    try {
      const t0 = performance.now();
      const dataUrl = await new Promise((ok, fail) => {
        const reader = new FileReader();
        reader.onload = () => ok(reader.result);
        reader.onerror = () => fail(reader.error);
        reader.readAsDataURL(blob);
      });
      const base64Data = dataUrl.slice(dataUrl.indexOf(',') + 1);
      const t1 = performance.now();
      const path = await host.invoke('save_patient_video', {
        patientId: 'bench',
        levelId: 1,
        kind: 'composite',
        mimeType: 'video/webm',
        base64Data,
      });
      const t2 = performance.now();
      const ms = (name) => Number(new RegExp(`${name};dur=(\\d+)`).exec(timing)?.[1] ?? NaN);
      return {
        conversion: t1 - t0,
        invoke: t2 - t1,
        whole: t2 - t0,
        receive: ms('receive'),
        command: ms('command'),
        path,
      };
    } finally {
      window.fetch = realFetch;
    }
  }, size);
}

const xvfb = await startXvfb();
try {
  const app = await launch(`${buildDir}/ombrevo`, xvfb.display, (u) =>
    u.startsWith('ombrevo://app/'),
  );
  try {
    for (const mib of [4, 64]) {
      const runs = [];
      for (let round = 0; round < rounds; round++) {
        const run = await saveOnce(app.page, mib << 20);
        if (statSync(run.path).size !== mib << 20)
          throw new Error(`wrong size on disk: ${run.path}`);
        runs.push(run);
      }
      const m = (key) => median(runs.map((r) => r[key]));
      const transport = m('invoke') - m('command');
      console.log(
        `${mib} MiB: whole save ${m('whole').toFixed(0)} ms = page conversion ${m('conversion').toFixed(0)} ms` +
          ` + transport ${transport.toFixed(0)} ms (host receiving ${m('receive').toFixed(0)} ms)` +
          ` + host command ${m('command').toFixed(0)} ms; ratio to the conversion ${(m('whole') / m('conversion')).toFixed(2)}` +
          ` (target at most 2.5); medians of ${rounds}`,
      );
    }
  } finally {
    await app.stop();
  }
} finally {
  await xvfb.stop();
}
