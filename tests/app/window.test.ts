import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, makeClip, pageOrigin, type AppSession, type HostWindow } from './harness';

type Outcome = { ok: true; value: unknown } | { ok: false; error: unknown; type: string };

let app: AppSession;
let outsideFile: string;

async function call(command: string, args?: Record<string, unknown>): Promise<Outcome> {
  return app.page.evaluate(
    async (name, commandArgs) => {
      try {
        return {
          ok: true as const,
          value: await (window as unknown as HostWindow).__OMBREVO_HOST__.invoke(name, commandArgs),
        };
      } catch (error) {
        return { ok: false as const, error, type: typeof error };
      }
    },
    command,
    args,
  );
}

/** Status of a GET of `url`'s path sent to 127.0.0.1 at its port with the given Host header. */
function statusWithHost(url: URL, host: string): Promise<number> {
  return new Promise((resolveStatus, reject) => {
    const request = httpRequest(
      { host: '127.0.0.1', port: Number(url.port), path: url.pathname, headers: { Host: host } },
      (response) => {
        response.resume();
        resolveStatus(response.statusCode ?? 0);
      },
    );
    request.on('error', reject);
    request.end();
  });
}

function expectError(outcome: Outcome, text: string, whole: boolean) {
  expect(outcome.ok).toBe(false);
  if (outcome.ok) return;
  expect(outcome.type).toBe('string');
  if (whole) expect(outcome.error).toBe(text);
  else expect(String(outcome.error).startsWith(text), String(outcome.error)).toBe(true);
}

beforeAll(async () => {
  app = await launchApp({
    setup: async ({ resourceDir, homeDir, dataDir }) => {
      await makeClip(join(resourceDir, 'public/assets/scenarios/level1.mp4'));
      mkdirSync(join(resourceDir, 'public/assets/scenario-thumbs'), { recursive: true });
      await makeClip(join(dataDir, 'patients/p1/level-1-composite-1.mp4'), 2);
      outsideFile = join(homeDir, 'Documents', 'private.mp4');
      await makeClip(outsideFile, 1);
    },
  });
});

afterAll(async () => {
  await app?.stop();
});

describe('window', () => {
  it('opens "Ombrevo Desktop" at 1440 by 920', async () => {
    const tree = execFileSync('xwininfo', ['-root', '-tree'], {
      env: { ...process.env, DISPLAY: app.display },
    }).toString();
    const line = tree.split('\n').find((l) => l.includes('"Ombrevo Desktop": ("ombrevo"'));
    expect(line, tree).toMatch(/ 1440x920\+/);
    const inner = await app.page.evaluate(() => [innerWidth, innerHeight, devicePixelRatio]);
    expect(inner).toEqual([1440, 920, 1]);
  });

  it('answers a path that names no page file with the page document', async () => {
    await app.page.goto('ombrevo://app/clients/42');
    const seen = await app.page.evaluate(() => ({
      root: document.getElementById('root') !== null,
      bridge: typeof (window as unknown as Partial<HostWindow>).__OMBREVO_HOST__?.invoke,
    }));
    expect(seen).toEqual({ root: true, bridge: 'function' });
    await app.page.goto('ombrevo://app/index.html');
  });

  it('keeps navigation on the page origin', async () => {
    // The engine reports the end of the attempt, refused or not, as the frame stopping loading.
    const session = await app.page.createCDPSession();
    try {
      await session.send('Page.enable');
      const attemptEnded = new Promise<void>((ended) =>
        session.once('Page.frameStoppedLoading', () => ended()),
      );
      await app.page.evaluate(() => {
        location.href = 'https://example.com/';
      });
      await attemptEnded;
      expect(app.page.url()).toBe('ombrevo://app/index.html');
      expect(await app.page.evaluate(() => document.getElementById('root') !== null)).toBe(true);
    } finally {
      await session.detach();
    }
  });

  it('gives the page the camera and microphone and denies other permissions', async () => {
    const tracks = await app.page.evaluate(async () => {
      const stream = await navigator.mediaDevices.getUserMedia({ video: true, audio: true });
      const kinds = stream.getTracks().map((t) => t.kind);
      stream.getTracks().forEach((t) => t.stop());
      return kinds.sort();
    });
    expect(tracks).toEqual(['audio', 'video']);
    expect(await app.page.evaluate(() => Notification.requestPermission())).toBe('denied');
    const geolocation = await app.page.evaluate(
      () =>
        new Promise((settle) =>
          navigator.geolocation.getCurrentPosition(
            () => settle('granted'),
            (error) => settle(error.code),
          ),
        ),
    );
    expect(geolocation).toBe(1); // PERMISSION_DENIED
  });
});

describe('commands through the bridge', () => {
  it('answers an unknown command, in another case too, with a plain error text', async () => {
    const outcome = await call('Load_app_state');
    expectError(outcome, '', false);
    expect(String(!outcome.ok && outcome.error)).toContain('Load_app_state');
    expect(existsSync(join(app.dataDir, 'desktop-state.json'))).toBe(false);
  });

  it('load_app_state and save_app_state', async () => {
    expect(await call('load_app_state')).toEqual({
      ok: true,
      value: {
        patients: [],
        progress: [],
        activePatientId: null,
        settings: { shareAnonymousUsageData: true },
      },
    });
    const state = {
      patients: [{ id: 'p1', name: 'Ada', age: null, notes: '', createdAt: 't', updatedAt: 't' }],
      progress: [],
      activePatientId: 'p1',
      settings: { shareAnonymousUsageData: false },
    };
    expect(await call('save_app_state', { state })).toEqual({ ok: true, value: null });
    expect(await call('load_app_state')).toEqual({ ok: true, value: state });

    const stateFile = join(app.dataDir, 'desktop-state.json');
    writeFileSync(stateFile, '{');
    expectError(await call('load_app_state'), 'Could not parse app state: ', false);
    rmSync(stateFile);
    mkdirSync(stateFile);
    expectError(await call('save_app_state', { state }), 'Could not write app state: ', false);
    rmSync(stateFile, { recursive: true });
  });

  it('get_or_create_device_uuid', async () => {
    const made = await call('get_or_create_device_uuid');
    expect(made.ok && made.value).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    expect(await call('get_or_create_device_uuid')).toEqual(made);

    const file = join(app.dataDir, 'device-uuid.txt');
    rmSync(file);
    mkdirSync(file);
    expectError(await call('get_or_create_device_uuid'), 'Could not read device UUID: ', false);
    rmSync(file, { recursive: true });
  });

  it('load_asset_paths', async () => {
    expect(await call('load_asset_paths')).toEqual({
      ok: true,
      value: {
        scenariosDir: join(app.resourceDir, 'public/assets/scenarios'),
        thumbnailsDir: join(app.resourceDir, 'public/assets/scenario-thumbs'),
        patientsDir: join(app.dataDir, 'patients'),
      },
    });
    renameSync(join(app.resourceDir, 'public'), join(app.resourceDir, 'public-away'));
    try {
      expectError(
        await call('load_asset_paths'),
        `Could not locate bundled scenarios inside ${app.resourceDir}`,
        true,
      );
    } finally {
      renameSync(join(app.resourceDir, 'public-away'), join(app.resourceDir, 'public'));
    }
  });

  it('ensure_patient_media_directory', async () => {
    const folder = join(app.dataDir, 'patients', 'p2');
    expect(await call('ensure_patient_media_directory', { patientId: 'p2' })).toEqual({
      ok: true,
      value: folder,
    });
    expect(existsSync(folder)).toBe(true);

    writeFileSync(join(app.dataDir, 'patients', 'blocked'), 'a file where the folder should be');
    expectError(
      await call('ensure_patient_media_directory', { patientId: 'blocked' }),
      'Could not create patient-specific media directory: ',
      false,
    );
  });

  it('save_patient_video and delete_patient_media_files', async () => {
    const request = {
      patientId: 'p3',
      levelId: 7,
      kind: 'composite',
      mimeType: 'video/webm',
      base64Data: 'aGVsbG8=',
    };
    const saved = await call('save_patient_video', request);
    expect(saved.ok).toBe(true);
    const path = String(saved.ok && saved.value);
    expect(path.startsWith(join(app.dataDir, 'patients', 'p3', 'level-7-composite-'))).toBe(true);
    expect(readFileSync(path, 'utf8')).toBe('hello');

    expectError(
      await call('save_patient_video', { ...request, kind: 'Composite' }),
      'Unsupported patient video kind',
      true,
    );

    expectError(
      await call('delete_patient_media_files', { paths: [outsideFile] }),
      'Refused to delete a file outside the patient media directory.',
      true,
    );
    expect(existsSync(outsideFile)).toBe(true);
    expect(await call('delete_patient_media_files', { paths: [path] })).toEqual({
      ok: true,
      value: null,
    });
    expect(existsSync(path)).toBe(false);
  });

  it('carries a long base64 text beside other arguments that need escaping', async () => {
    // Long base64 texts skip JSON.stringify on the way to the host; the rest must still arrive.
    const bytes = Buffer.alloc(300_000, 0);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + (i >> 9)) & 0xff;
    const saved = await call('save_patient_video', {
      patientId: 'p4',
      levelId: 12,
      kind: 'recording',
      mimeType: 'video/webm;codecs="vp8,opus"\n',
      base64Data: bytes.toString('base64'),
      note: 'x'.repeat(70_000) + '"\\',
    });
    expect(saved.ok, JSON.stringify(saved).slice(0, 300)).toBe(true);
    expect(readFileSync(String(saved.ok && saved.value)).equals(bytes)).toBe(true);
  });

  it('applies a large save and a small one made right after it in the order they were made', async () => {
    const answers = await app.page.evaluate(() => {
      const host = (window as unknown as HostWindow).__OMBREVO_HOST__;
      const client = (i: number) => ({
        id: `c${i}`,
        name: `Client number ${i} with a longer name`,
        age: null,
        notes: 'n'.repeat(200),
        createdAt: '2026-01-01T00:00:00.000Z',
        updatedAt: '2026-01-01T00:00:00.000Z',
      });
      const state = (count: number) => ({
        patients: Array.from({ length: count }, (_, i) => client(i)),
        progress: [],
        activePatientId: null,
        settings: { shareAnonymousUsageData: true },
      });
      const large = host.invoke('save_app_state', { state: state(20000) });
      const small = host.invoke('save_app_state', { state: state(1) });
      return Promise.all([large, small]);
    });
    expect(answers).toEqual([null, null]);
    const saved = JSON.parse(readFileSync(join(app.dataDir, 'desktop-state.json'), 'utf8')) as {
      patients: unknown[];
    };
    expect(saved.patients).toHaveLength(1);
  });

  it('carries a save over 64 MiB in parts and joins them before the command runs', async () => {
    const path = await app.page.evaluate(() =>
      (window as unknown as HostWindow).__OMBREVO_HOST__.invoke('save_patient_video', {
        patientId: 'p5',
        levelId: 3,
        kind: 'composite',
        mimeType: 'video/webm',
        base64Data: 'QUJD'.repeat(18 * 1024 * 1024),
      }),
    );
    const bytes = readFileSync(String(path));
    expect(bytes.length).toBe(54 * 1024 * 1024);
    expect(bytes.subarray(0, 6).toString()).toBe('ABCABC');
    expect(bytes.subarray(bytes.length - 3).toString()).toBe('ABC');
    rmSync(String(path));
  });

  it('answers three calls made at once, each with its own result', async () => {
    const results = await app.page.evaluate(() => {
      const host = (window as unknown as HostWindow).__OMBREVO_HOST__;
      return Promise.all([
        host.invoke('load_app_state').then((s) => typeof s),
        host.invoke('load_asset_paths').then((p) => Object.keys(p as object).join()),
        host.invoke('get_or_create_device_uuid').then((id) => String(id).length),
      ]);
    });
    expect(results).toEqual(['object', 'scenariosDir,thumbnailsDir,patientsDir', 36]);
  });
});

describe('local-file URL mapping', () => {
  it('answers a byte range of a scenario video with 206 and those bytes', async () => {
    const video = join(app.resourceDir, 'public/assets/scenarios/level1.mp4');
    const bytes = readFileSync(video);
    const answer = await app.page.evaluate(async (path) => {
      const url = (window as unknown as HostWindow).__OMBREVO_HOST__.convertFileSrc(path);
      const response = await fetch(url, { headers: { Range: 'bytes=100-1123' } });
      return {
        url,
        status: response.status,
        range: response.headers.get('Content-Range'),
        type: response.headers.get('Content-Type'),
        body: Array.from(new Uint8Array(await response.arrayBuffer())),
      };
    }, video);
    const url = new URL(answer.url);
    expect(url.pathname).toBe('/' + encodeURIComponent(video));
    expect(url.origin).not.toBe(pageOrigin);
    expect(answer.status).toBe(206);
    expect(answer.range).toBe(`bytes 100-1123/${bytes.length}`);
    expect(answer.type).toBe('video/mp4');
    expect(Buffer.from(answer.body).equals(bytes.subarray(100, 1124))).toBe(true);
  });

  it('answers an open-ended range of a long file with at most 8 MiB', async () => {
    const long = join(app.dataDir, 'patients', 'p6', 'level-2-composite-1.webm');
    mkdirSync(join(app.dataDir, 'patients', 'p6'), { recursive: true });
    writeFileSync(long, Buffer.alloc(9 * 1024 * 1024, 7));
    const answer = await app.page.evaluate(async (file) => {
      const url = (window as unknown as HostWindow).__OMBREVO_HOST__.convertFileSrc(file);
      const response = await fetch(url, { headers: { Range: 'bytes=0-' } });
      return {
        status: response.status,
        range: response.headers.get('Content-Range'),
        length: (await response.arrayBuffer()).byteLength,
      };
    }, long);
    expect(answer).toEqual({
      status: 206,
      range: `bytes 0-8388607/${9 * 1024 * 1024}`,
      length: 8 * 1024 * 1024,
    });
    rmSync(long);
  });

  it('keeps one origin for the life of the process, its host name carrying the secret', async () => {
    const video = join(app.resourceDir, 'public/assets/scenarios/level1.mp4');
    const urls = await app.page.evaluate((path) => {
      const host = (window as unknown as HostWindow).__OMBREVO_HOST__;
      return [host.convertFileSrc(path), host.convertFileSrc('/tmp/other file.png')];
    }, video);
    const [first, second] = urls.map((u) => new URL(u));
    expect(second.origin).toBe(first.origin);
    expect(second.pathname).toBe('/%2Ftmp%2Fother%20file.png');
    expect(first.hostname).toMatch(/^[a-z2-7]{52}\.localhost$/);

    // The same path and port under any host that lacks the secret is refused, whatever the path.
    for (const host of [`127.0.0.1:${first.port}`, `localhost:${first.port}`, first.hostname]) {
      expect(await statusWithHost(first, host), host).toBe(403);
    }
    expect(await statusWithHost(first, `${'a'.repeat(52)}.localhost:${first.port}`)).toBe(403);
    expect(await statusWithHost(first, first.host)).toBe(200);
  });

  it('refuses files outside the scope, also when reached through ".."', async () => {
    const statuses = await app.page.evaluate(
      async (paths) =>
        Promise.all(
          paths.map(
            async (p) =>
              (await fetch((window as unknown as HostWindow).__OMBREVO_HOST__.convertFileSrc(p)))
                .status,
          ),
        ),
      [outsideFile, join(app.dataDir, '..', '..', 'home', 'Documents', 'private.mp4')],
    );
    expect(statuses).toEqual([403, 403]);
  });

  it('plays and seeks a scenario video and a saved video, and the canvas stays readable', async () => {
    for (const path of [
      join(app.resourceDir, 'public/assets/scenarios/level1.mp4'),
      join(app.dataDir, 'patients/p1/level-1-composite-1.mp4'),
    ]) {
      const seen = await app.page.evaluate(async (file) => {
        const video = document.createElement('video');
        video.crossOrigin = 'anonymous';
        video.muted = true;
        video.src = (window as unknown as HostWindow).__OMBREVO_HOST__.convertFileSrc(file);
        document.body.append(video);
        const once = (name: string) =>
          new Promise((ok) => video.addEventListener(name, ok, { once: true }));
        await video.play();
        while (video.currentTime < 0.3) await once('timeupdate');
        video.pause();
        video.currentTime = 1.5;
        await once('seeked');
        const canvas = document.createElement('canvas');
        canvas.width = 32;
        canvas.height = 24;
        const context = canvas.getContext('2d')!;
        context.drawImage(video, 0, 0, 32, 24);
        const pixels = context.getImageData(0, 0, 32, 24).data.length;
        const result = { played: true, at: video.currentTime, pixels };
        video.remove();
        return result;
      }, path);
      expect(seen.played, path).toBe(true);
      expect(seen.at, path).toBeCloseTo(1.5, 1);
      expect(seen.pixels, path).toBe(32 * 24 * 4);
    }
  });
});
